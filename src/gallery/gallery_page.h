// The gallery: one static HTML page that shows every entry of an archive
// with the PNG files an extraction writes for it.
//
// The page is plain HTML and CSS, opened from the disk with no server and no
// network. Per entry, in record order: the name, the record number, the
// form, the layout in words, and each picture with its size and file name; a
// composite screen shown assembled, each piece's place outlined and numbered
// over it, with notes where pieces overlap, are drawn twice, or have no
// place; an 8-bit picture's 256-entry palette as swatches, marking the
// entries left over from earlier pictures; damaged entries with the reason.
// Images load lazily. A short script filters entries by name (typed in the
// box, or given as index.html#filter=TEXT), loads every image at once when
// the page is opened as index.html#all, and counts the
// images loaded and failed in the element #status (attributes data-loaded,
// data-failed, data-total).
//
// Names are bytes that nobody checked. Everything from the archive goes
// through html_text or html_attribute; file names in src and href are
// percent-encoded byte by byte, so that '#', '%', '?' and bytes above 0x7F
// reach the file they name.
//
// Beside the files of `bndtool unpack --gallery`, the same page shows the
// files unpack wrote instead: each piece's own picture (a screen's pieces
// too, under the assembled screen) and its file, raw entries with their
// NAME.BIN, and for every entry and piece its line of manifest.txt, number
// and text (a link into a text file cannot scroll to a line).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"  // shown_bytes
#include "list/listing.h"
#include "unpack/unpack.h"

struct GalleryOptions {
  std::string title;      // the archive as the user named it
  bool alpha = false;     // the pictures carry alpha: show them on a checkerboard
  // A page beside unpack's files: what unpack wrote for each named record,
  // and the name of its manifest, relative to the page.
  const std::vector<UnpackedEntry>* unpacked = nullptr;
  std::string manifest = "manifest.txt";
};

// The page. `records` is the listing of the archive with file names relative
// to the page's folder (with options.unpacked, its pieces' files are unpack's
// instead, matched by record number and piece position).
std::string gallery_page(const std::vector<RecordListing>& records, const GalleryOptions& options);

// Text for an HTML element's content or a quoted attribute value: & < > " '
// become character references.
std::string html_escape(std::string_view text);

// A file name for a URL path: every byte but A-Z a-z 0-9 - . _ ~ as %HH.
std::string percent_encoded(std::string_view file);
