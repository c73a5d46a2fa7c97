// The open-file dialog outside Windows: a conversation on the console.
//
// When standard input is a terminal, the question goes to standard error
// (standard output carries only the tool's own messages) and the answer is
// read from the terminal. An empty answer or the end of input cancels; an
// answer that names no existing file is refused and the question asked again.
//
// When standard input is no terminal, one line is read from it without a
// question, so that a script can pipe a path in; the end of input, an empty
// line or a path that names no existing file fail the dialog in silence.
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
