// Builds the "veq" resource: resources/veq.js with the ExtendedCss library in place of its
// include line. Usage: node veq_resource.js <veq.js> <extended-css.js> <output>
'use strict';
const fs = require('fs');

const [template, library, output] = process.argv.slice(2);
const include = '// @include extended-css';
const text = fs.readFileSync(template, 'utf8');
if (text.split(include).length !== 2) throw new Error(`${template}: one "${include}" line expected`);
fs.writeFileSync(output, text.replace(include, () => fs.readFileSync(library, 'utf8')));
