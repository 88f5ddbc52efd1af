// The built module in Node, as the page's workers load it: its title, every
// 24-bit colour through the page's RGBA host against the closed form, at
// full and part strength, the blend of the previews, and FilterProc driven
// by row routines written in JavaScript.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { closedFormSepia, partialTone } from './closed_form.mjs';

const site = process.env.RQ_SEP_WEB_SITE;
assert.ok(site, 'RQ_SEP_WEB_SITE names the built page');
const { default: RqSepModule } = await import(pathToFileURL(path.join(site, 'rq_sep.mjs')));
// The wasm handed over as bytes: the loader is built for browsers, which fetch it.
const module = await RqSepModule({ wasmBinary: readFileSync(path.join(site, 'rq_sep.wasm')) });

test('FilterGetTitle writes the Shift_JIS title and the two words', () => {
    const title = module._malloc(16);
    const words = module._malloc(8);
    module.HEAPU8.fill(0xee, title, title + 16);
    assert.equal(module._FilterGetTitle(0, title, words, words + 4), 1);
    const bytes = module.HEAPU8.slice(title, title + 8);
    assert.deepEqual([...bytes], [0x83, 0x5a, 0x83, 0x73, 0x83, 0x41, 0x00, 0xee]);
    assert.equal(new TextDecoder('shift_jis').decode(bytes.subarray(0, 6)), 'セピア');
    assert.deepEqual([...new Int32Array(module.HEAPU8.buffer, words, 2)], [0, 10]);
    module._free(title);
    module._free(words);
});

// Every colour i, as blue i & 255, green (i >> 8) & 255, red i >> 16, and an alpha of its own.
function everyColour(pixels) {
    for (let i = 0; i < pixels.length / 4; ++i) {
        pixels[4 * i] = i >> 16;
        pixels[4 * i + 1] = (i >> 8) & 255;
        pixels[4 * i + 2] = i & 255;
        pixels[4 * i + 3] = (i * 7) & 255;
    }
}

// At full strength the closed form; at part strength, each channel weighed as rq-sep's --strength says.
for (const percent of [100, 37, 0]) {
    test(`every 24-bit colour, as RGBA at ${percent} %, is toned as the closed form says and keeps its alpha`,
        (t) => {
            const side = 4096;
            const bytes = 4 * side * side;
            const image = module._malloc(bytes);
            assert.notEqual(image, 0);
            everyColour(module.HEAPU8.subarray(image, image + bytes));
            const reports = [];
            module.onRowsToned = (rows, height) => reports.push([rows, height]);
            const started = performance.now();
            assert.equal(module._RqSepToneRgba(image, side, side, percent), 1);
            const took = performance.now() - started;
            module.onRowsToned = undefined;
            t.diagnostic(`${side} x ${side} toned in ${took.toFixed(0)} ms, ` +
                `${((side * side) / took / 1000).toFixed(0)} Mpix/s`);
            assert.ok(reports.length <= 101, `${reports.length} progress reports`);
            assert.deepEqual(reports[0], [41, side]);
            assert.deepEqual(reports.at(-1), [side, side]);

            const pixels = module.HEAPU8.subarray(image, image + bytes); // the memory may have grown
            for (let i = 0; i < side * side; ++i) {
                const original = [i >> 16, (i >> 8) & 255, i & 255];
                const toned = closedFormSepia(...original);
                const expected = [...original.map((o, c) => partialTone(o, toned[c], percent)), (i * 7) & 255];
                const at = 4 * i;
                if (expected.some((value, c) => pixels[at + c] !== value))
                    assert.fail(`colour ${i.toString(16)} gives ${[...pixels.subarray(at, at + 4)]}, ` +
                        `not ${expected}`);
            }
            module._free(image);
        });
}

test('an empty image, or a strength out of 0 to 100, is refused and left as it is', () => {
    const image = module._malloc(4);
    module.HEAPU8.set([200, 100, 50, 255], image);
    for (const [width, height, percent] of [[0, 1, 100], [1, 0, 100], [1, 1, -1], [1, 1, 101]])
        assert.equal(module._RqSepToneRgba(image, width, height, percent), 0, `${width} x ${height} at ${percent}`);
    assert.deepEqual([...module.HEAPU8.subarray(image, image + 4)], [200, 100, 50, 255]);
    module._free(image);
});

test("the preview's blend weighs every pair of bytes as the toning does, or refuses", () => {
    const bytes = 256 * 256;
    const memory = module._malloc(3 * bytes);
    const original = Uint8Array.from({ length: bytes }, (_, i) => i >> 8);
    const toned = Uint8Array.from({ length: bytes }, (_, i) => i & 255);
    module.HEAPU8.set(original, memory);
    module.HEAPU8.set(toned, memory + bytes);
    for (const percent of [0, 37, 50, 100]) {
        assert.equal(module._RqSepBlendRgba(memory + 2 * bytes, memory, memory + bytes, bytes, percent), 1);
        const blended = module.HEAPU8.subarray(memory + 2 * bytes, memory + 3 * bytes);
        const at = blended.findIndex((b, i) => b !== partialTone(original[i], toned[i], percent));
        assert.equal(at, -1, `at ${percent} %, ${original[at]} and ${toned[at]} give ${blended[at]}`);
    }
    for (const [count, percent] of [[-1, 50], [bytes, -1], [bytes, 101]])
        assert.equal(module._RqSepBlendRgba(memory + 2 * bytes, memory, memory + bytes, count, percent), 0);
    module._free(memory);
});

test('FilterProc calls JavaScript row routines for each row, as the contract says', () => {
    const width = 21;
    const height = 3;
    const image = Uint8Array.from({ length: 3 * width * height }, (_, i) => (i * 37 + 11) & 255);
    const calls = [];
    const routine = (kind) => (row, first, last, buffer, hostArgument) => {
        calls.push([kind, row, first, last, hostArgument]);
        const rowBytes = image.subarray(3 * width * row, 3 * width * (row + 1));
        if (kind === 'fetch') {
            if (row === 0) // zero-filled when obtained, the slack included
                assert.ok(module.HEAPU8.subarray(buffer, buffer + 3 * width + 100).every((b) => b === 0));
            module.HEAPU8.set(rowBytes, buffer);
        } else {
            rowBytes.set(module.HEAPU8.subarray(buffer, buffer + 3 * width));
        }
        return 1;
    };
    const store = module.addFunction(routine('store'), 'iiiiii');
    const fetch = module.addFunction(routine('fetch'), 'iiiiii');
    const record = module._malloc(16);
    const fields = new Int32Array(module.HEAPU8.buffer, record, 4);
    fields.set([width, height, store, fetch]);
    const original = image.slice();

    assert.equal(module._FilterProc(0, record, record + 8, record + 12), 1);

    const expected = [];
    for (let y = 0; y < height; ++y)
        expected.push(['fetch', y, 0, width - 1, -1], ['store', y, 0, width - 1, -1]);
    assert.deepEqual(calls, expected);
    for (let i = 0; i < width * height; ++i) {
        const [red, green, blue] = closedFormSepia(original[3 * i + 2], original[3 * i + 1], original[3 * i]);
        assert.deepEqual([...image.subarray(3 * i, 3 * i + 3)], [blue, green, red], `pixel ${i}`);
    }
    module.removeFunction(store);
    module.removeFunction(fetch);
    module._free(record);
});
