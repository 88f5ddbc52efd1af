// The page's PNG decoder (web/png.js) beside rq-sep on the same files,
// sound and damaged: each must be refused by both or read by both, and a
// file read must give rq-sep's output once toned by the closed form, colour
// under every alpha, alpha, and whether there is alpha at all.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { deflateSync } from 'node:zlib';

import * as RqSepPng from '../png.js';
import { closedFormSepia } from './closed_form.mjs';
import { chunk, png, readPng } from './image_files.mjs';

const program = process.env.RQ_SEP_PROGRAM;
assert.ok(program, 'RQ_SEP_PROGRAM names rq-sep (the web preset\'s ctest sets it)');
const scratch = mkdtempSync(path.join(os.tmpdir(), 'rq-sep-png-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

let seed = 12345;
const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 24;

// PNG files are made of chunks; these take a sound file apart and put it back.
function chunks(file) {
    const list = [];
    for (let at = 8; at < file.length;) {
        const length = file.readUInt32BE(at);
        list.push({ type: file.toString('latin1', at + 4, at + 8), data: file.subarray(at + 8, at + 8 + length),
            whole: file.subarray(at, at + 12 + length) });
        at += 12 + length;
    }
    return list;
}
const signature = (file) => file.subarray(0, 8);
const joined = (file, list) => Buffer.concat([signature(file), ...list.map((c) => c.whole)]);

const rgba = () => png({ width: 9, height: 5, colourType: 6, depth: 8, sample: next });
const palette = (extra) => png({ width: 7, height: 3, colourType: 3, depth: 4, sample: () => next() % 4,
    extra: [chunk('PLTE', Buffer.from(Array.from({ length: 9 }, next))), ...extra] }); // 3 entries, indices to 3

// Rows of raw image data made by hand (filter byte first) for an 8-bit RGB image.
function rgbFromRows(width, rows, { zlib = (raw) => deflateSync(raw) } = {}) {
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(rows.length, 4);
    header.set([8, 2, 0, 0, 0], 8);
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
        chunk('IDAT', zlib(Buffer.concat(rows))), chunk('IEND')]);
}
const row = (width, filter = 0) => Buffer.from([filter, ...Array.from({ length: 3 * width }, next)]);

const cases = {
    'sound RGBA': rgba(),
    'palette index past the palette': palette([]),
    'palette whose tRNS is longer than the palette': palette([chunk('tRNS', Buffer.from([1, 2, 3, 4]))]),
    'palette with tRNS after the image data': (() => {
        const file = palette([]);
        const list = chunks(file);
        list.splice(list.length - 1, 0, { whole: chunk('tRNS', Buffer.from([9])) });
        return joined(file, list);
    })(),
    'tRNS with a bad CRC': png({ width: 5, height: 4, colourType: 2, depth: 8, sample: () => next() & 1,
        extra: [chunk('tRNS', Buffer.from([0, 0, 0, 1, 0, 0]), { badCrc: true })] }),
    'RGB tRNS': png({ width: 5, height: 4, colourType: 2, depth: 8, sample: () => next() & 1,
        extra: [chunk('tRNS', Buffer.from([0, 0, 0, 1, 0, 0]))] }),
    '16-bit grey tRNS': png({ width: 6, height: 3, colourType: 0, depth: 16, sample: () => (next() & 1) * 0x1234,
        extra: [chunk('tRNS', Buffer.from([0x12, 0x34]))] }),
    '1-bit grey': png({ width: 11, height: 3, colourType: 0, depth: 1, sample: () => next() & 1 }),
    'PLTE in a grey image': png({ width: 4, height: 2, colourType: 0, depth: 8, sample: next,
        extra: [chunk('PLTE', Buffer.from([1, 2, 3]))] }),
    'unknown critical chunk': png({ width: 4, height: 2, colourType: 2, depth: 8, sample: next,
        extra: [chunk('ABCD', Buffer.from([1]))] }),
    'unknown ancillary chunk': png({ width: 4, height: 2, colourType: 2, depth: 8, sample: next,
        extra: [chunk('abCD', Buffer.from([1]))] }),
    'bad filter type': rgbFromRows(4, [row(4), row(4, 7), row(4)]),
    'image data cut short': rgbFromRows(4, [row(4), row(4)], { zlib: (raw) => deflateSync(raw).subarray(0, 12) }),
    'too little image data': rgbFromRows(4, [row(4), row(4).subarray(0, 5)]),
    'more image data than the rows need': rgbFromRows(4, [row(4), row(4), Buffer.alloc(40, 0)]),
    'bytes after the image data\'s zlib stream': rgbFromRows(4, [row(4), row(4)],
        { zlib: (raw) => Buffer.concat([deflateSync(raw), Buffer.from([1, 2, 3])]) }),
    'bytes after a long zlib stream': rgbFromRows(600, Array.from({ length: 40 }, () => row(600)),
        { zlib: (raw) => Buffer.concat([deflateSync(raw), Buffer.from([1, 2, 3])]) }),
    'a wrong Adler-32 after a long stream in many chunks': (() => {
        const file = rgbFromRows(600, Array.from({ length: 40 }, () => row(600)), { zlib: (raw) => {
            const data = Buffer.from(deflateSync(raw));
            data[data.length - 1] ^= 1;
            return data;
        } });
        const list = chunks(file);
        const at = list.findIndex((c) => c.type === 'IDAT');
        const data = list[at].data;
        const pieces = [];
        for (let i = 0; i < data.length; i += 4096)
            pieces.push({ whole: chunk('IDAT', data.subarray(i, i + 4096)) });
        list.splice(at, 1, ...pieces);
        return joined(file, list);
    })(),
    'wrong Adler-32': rgbFromRows(4, [row(4), row(4)], { zlib: (raw) => {
        const data = Buffer.from(deflateSync(raw));
        data[data.length - 1] ^= 1;
        return data;
    } }),
    'image data in many chunks, some empty': (() => {
        const file = rgba();
        const list = chunks(file);
        const at = list.findIndex((c) => c.type === 'IDAT');
        const data = list[at].data;
        const pieces = [chunk('IDAT')];
        for (let i = 0; i < data.length; i += 7)
            pieces.push(chunk('IDAT', data.subarray(i, i + 7)), chunk('IDAT'));
        list.splice(at, 1, ...pieces.map((whole) => ({ whole })));
        return joined(file, list);
    })(),
    'image data interrupted by another chunk': (() => {
        const file = rgba();
        const list = chunks(file);
        const at = list.findIndex((c) => c.type === 'IDAT');
        const data = list[at].data;
        list.splice(at, 1, { whole: chunk('IDAT', data.subarray(0, 10)) }, { whole: chunk('tEXt', Buffer.from('a\0b')) },
            { whole: chunk('IDAT', data.subarray(10)) });
        return joined(file, list);
    })(),
    'no IEND': (() => {
        const file = rgba();
        return file.subarray(0, file.length - 12);
    })(),
    'IDAT with a bad CRC': (() => {
        const file = Buffer.from(rgba());
        file[file.length - 13] ^= 1;
        return file;
    })(),
    'a chunk past the end of the file': (() => {
        const file = rgba();
        return file.subarray(0, file.length - 20);
    })(),
    'zero width': (() => {
        const file = Buffer.from(rgba());
        file.writeUInt32BE(0, 16);
        return Buffer.concat([signature(file), chunk('IHDR', file.subarray(16, 29)), ...chunks(file).slice(1).map((c) => c.whole)]);
    })(),
    'bit depth 16 for a palette': (() => {
        const file = palette([]);
        const header = Buffer.from(file.subarray(16, 29));
        header[8] = 16;
        return Buffer.concat([signature(file), chunk('IHDR', header), ...chunks(file).slice(1).map((c) => c.whole)]);
    })(),
};
for (const [name, file] of Object.entries(cases)) {
    test(name, async (t) => {
        const input = path.join(scratch, `${name.replace(/\W+/g, '-')}.png`);
        const output = `${input}-sepia.png`;
        writeFileSync(input, file);
        const run = spawnSync(program, ['-q', input, output], { encoding: 'utf8' });
        let pixels;
        let decoded;
        let refusal;
        try {
            decoded = await RqSepPng.decode(new Uint8Array(file), (w, h) => (pixels = new Uint8Array(4 * w * h)));
        } catch (error) {
            assert.ok(error instanceof RqSepPng.PngError, error.stack);
            refusal = error.message;
        }
        t.diagnostic(run.status === 0 ? 'read by both' : `refused by both: ${refusal} / ${run.stderr.trim()}`);
        if (run.status !== 0) {
            assert.ok(refusal, `rq-sep refused it (${run.stderr.trim()}), the page read it`);
            return;
        }
        assert.equal(refusal, undefined, `the page refused it (${refusal}), rq-sep read it`);
        const reference = readPng(readFileSync(output));
        assert.deepEqual([decoded.width, decoded.height, decoded.alpha ? 4 : 3],
            [reference.width, reference.height, reference.channels]);
        const channels = reference.channels;
        for (let i = 0; i < decoded.width * decoded.height; ++i) {
            const toned = [...closedFormSepia(pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2]), pixels[4 * i + 3]];
            assert.deepEqual(toned.slice(0, channels), [...reference.pixels.subarray(channels * i, channels * (i + 1))],
                `pixel ${i}`);
        }
    });
}
