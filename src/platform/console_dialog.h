// The open-file dialog outside Windows: a conversation on the console.
//
// When standard input is a terminal, the question goes to standard error
// (standard output carries only the tool's own messages) and the answer is
// read from the terminal. White space after the answer and one pair of
// quotes around it ('...' or "...", as drag and drop pastes a path) are
// removed. An empty answer or the end of input cancels; an answer that names
// no existing file is refused ("no such file: PATH") and the question asked
// again.
//
// When standard input is no terminal, one line is read from it without a
// question and taken as it stands, so that a script can pipe a path in; the
// end of input or an empty line cancel in silence, a path that names no
// existing file fails the dialog with "no such file: PATH" on standard error.
//
// Either way a folder stands for the MJ.BND in it, as the Windows dialog
// lists only files of that name; any other file is taken as it is (bndpix
// then reads a disc image's archive from it). The chosen file comes back as an
// absolute path: its folder resolved, its own name as given. Paths have no
// length limit beyond the system's.
#pragma once

// The question, shown before every answer on a terminal.
inline constexpr char console_dialog_question[] =
    "archive MJ.BND (its path, the folder that holds it, or the game's disc image: .cue, .bin, .img, .iso, .chd; "
    "empty to cancel): ";
