// Applies a VCDIFF patch with the npm registry's @ably/vcdiff-decoder, a
// decoder in JavaScript that nobody here wrote:
//   node vcdiff_decode.js NODE_MODULES SOURCE PATCH OUT
// A patch it cannot decode ends it with its error and a nonzero exit code.
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, source, patch, out] = process.argv.slice(2);
const { decode } = require(path.join(modules, '@ably', 'vcdiff-decoder'));
fs.writeFileSync(out, decode(fs.readFileSync(patch), fs.readFileSync(source)));
