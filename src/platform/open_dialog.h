// What the classic tool hands to the Windows open-file dialog
// (GetOpenFileNameW). The values live here, apart from <windows.h>, so that
// a native unit test can check them; platform_win32.cpp ties them to the
// system's own definitions at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

// The filter list: one description/pattern pair, then the closing double NUL.
// The description reads "PSKalvessaの画像ファイル" ("PSKalvessa's picture
// file") in code page 932 (Shift-JIS). It is spelled out as bytes so that the
// encoding of this source file, or the compiler's execution character set,
// cannot change them. The pattern lets the dialog list only files named MJ.BND.
inline constexpr char open_dialog_filter[] =
    "PSKalvessa"
    "\x82\xCC"  // の
    "\x89\xE6"  // 画
    "\x91\x9C"  // 像
    "\x83\x74"  // フ
    "\x83\x40"  // ァ
    "\x83\x43"  // イ
    "\x83\x8B"  // ル
    "\0"
    "MJ.BND"
    "\0";  // with the literal's own terminating NUL, the list's double NUL

// Description bytes before the first NUL.
inline constexpr std::size_t open_dialog_description_bytes = 24;

// OPENFILENAMEW::Flags: a typed name must be that of an existing file in an
// existing folder, and the read-only check box is hidden.
inline constexpr std::uint32_t ofn_hide_readonly = 0x4;
inline constexpr std::uint32_t ofn_path_must_exist = 0x800;
inline constexpr std::uint32_t ofn_file_must_exist = 0x1000;
inline constexpr std::uint32_t open_dialog_flags = ofn_file_must_exist | ofn_path_must_exist | ofn_hide_readonly;

// The structure is announced by its Windows 4.00 size, which ends with
// lpTemplateName: 19 four-byte members and two 16-bit ones in a 32-bit build.
inline constexpr std::uint32_t open_dialog_struct_size_32bit = 76;

// The first (and only) filter pair is selected.
inline constexpr std::uint32_t open_dialog_filter_index = 1;

// The buffer that receives the chosen file's full path, empty when the
// dialog opens; it is also the dialog's limit on that path.
inline constexpr std::size_t open_dialog_file_bytes = 256;
