/*
 * One of the page's workers: it loads the module (rq_sep.wasm, through
 * emscripten's loader rq_sep.js) and, a file at a time, decodes the image,
 * tones it through FilterProc in the module's memory and encodes the
 * result, so that the page stays responsive. Messages:
 *   in   { type: 'tone', id, file, jpeg }   a file; jpeg: make the JPEG too
 *        { type: 'jpeg', id, png }          the JPEG of an earlier result
 *   out  { type: 'ready', title } or { type: 'unavailable', reason }, once
 *        { type: 'progress', id, stage, fraction }
 *        { type: 'toned', id, width, height, alpha, png, jpeg, before, after }
 *        { type: 'jpeg', id, jpeg }
 *        where png and jpeg are { blob, crc }, crc the file's CRC-32
 *        { type: 'failed', id, reason }
 */
'use strict';

importScripts('png.js');

const PreviewSide = 1024; // the longer side of the before and after pictures
const JpegQuality = 0.9;

// A module of 128-bit SIMD alone, which an engine without SIMD refuses.
const SimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8,
    0, 65, 0, 253, 15, 253, 98, 11]);

let filter = null; // the loaded module
let job = null; // the message being worked on, for progress

const loading = (async () => {
    if (typeof WebAssembly !== 'object')
        throw new Error('this browser has no WebAssembly, or has it turned off');
    if (!WebAssembly.validate(SimdProbe))
        throw new Error("this browser's WebAssembly has no SIMD (Chrome and Edge 91, Firefox 89 and Safari 16.4 " +
            'have it)');
    try {
        importScripts('rq_sep.js');
    } catch (error) {
        throw new Error(`its loader rq_sep.js did not load (${error.message})`);
    }
    const aborted = [];
    filter = await RqSepModule({
        print() {},
        printErr(text) {
            aborted.push(text);
        },
        onRowsToned(rows, height) {
            report('toning', rows / height);
        },
    }).catch((error) => {
        throw new Error(`rq_sep.wasm did not load (${aborted.at(-1) || error.message || error})`);
    });
    // the module's title is Shift_JIS, as its hosts have always shown it
    const title = filter._malloc(16);
    const words = filter._malloc(8);
    filter._FilterGetTitle(0, title, words, words + 4);
    const bytes = filter.HEAPU8.slice(title, title + 7);
    filter._free(title);
    filter._free(words);
    return new TextDecoder('shift_jis').decode(bytes.subarray(0, bytes.indexOf(0)));
})();

loading.then((title) => postMessage({ type: 'ready', title }),
    (error) => postMessage({ type: 'unavailable', reason: error.message }));

let lastReport = 0;
function report(stage, fraction) {
    const now = performance.now();
    if (fraction < 1 && now - lastReport < 50)
        return;
    lastReport = now;
    postMessage({ type: 'progress', id: job.id, stage, fraction });
}

// Image memory in the module: RGBA, 4 bytes a pixel.
class ImageMemory {
    constructor(width, height) {
        this.bytes = 4 * width * height;
        this.address = filter._malloc(this.bytes) >>> 0;
        if (!this.address)
            throw new Error(`not enough memory for ${width} x ${height} pixels`);
    }
    get pixels() { // a fresh view each time: the memory may have grown since
        return filter.HEAPU8.subarray(this.address, this.address + this.bytes);
    }
    free() {
        filter._free(this.address);
    }
}

/* The file's pixels in the module's memory: a PNG through the page's own
 * decoder, anything else through the browser's. */
async function decode(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    let memory = null;
    const target = (width, height) => (memory = new ImageMemory(width, height)).pixels;
    try {
        if (RqSepPng.isPng(bytes)) {
            const { width, height, alpha } = await RqSepPng.decode(bytes, target, (f) => report('decoding', f))
                .catch((error) => {
                    throw error instanceof RqSepPng.PngError ? new Error(`corrupt PNG: ${error.message}`) : error;
                });
            return { memory, width, height, alpha };
        }
        const { width, height, alpha } = await decodeInBrowser(file, target);
        return { memory, width, height, alpha };
    } catch (error) {
        if (memory)
            memory.free();
        throw error;
    }
}

async function decodeInBrowser(file, target) {
    report('decoding', 0);
    let bitmap;
    try {
        // the file's own colours, not premultiplied; upright (the default), since its orientation tag is not kept
        bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    } catch (error) {
        throw new Error('this browser cannot decode it as an image');
    }
    const { width, height } = bitmap;
    if (width > RqSepPng.MaxPixels / height)
        throw new Error(`${width} x ${height} is over the cap of ${RqSepPng.MaxPixels} pixels`);
    let data;
    try {
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext('2d', { willReadFrequently: true });
        context.drawImage(bitmap, 0, 0);
        data = context.getImageData(0, 0, width, height).data;
    } catch (error) {
        throw new Error(`${width} x ${height} is larger than this browser's canvas allows`);
    } finally {
        bitmap.close();
    }
    const pixels = target(width, height);
    pixels.set(data);
    let alpha = false;
    for (let i = 3; i < data.length && !alpha; i += 4)
        alpha = data[i] !== 255;
    return { width, height, alpha };
}

async function preview(pixels, width, height) {
    const scale = Math.min(1, PreviewSide / Math.max(width, height));
    const image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), width, height);
    return createImageBitmap(image, {
        resizeWidth: Math.max(1, Math.round(width * scale)),
        resizeHeight: Math.max(1, Math.round(height * scale)),
        resizeQuality: 'high',
        premultiplyAlpha: 'none',
    });
}

/* The JPEG of pixels (which it overwrites): transparency shown over white,
 * as rq-sep writes a JPEG. */
async function encodeJpeg(pixels, width, height) {
    report('encoding JPEG', 0);
    for (let i = 0; i < pixels.length; i += 4) {
        const a = pixels[i + 3];
        if (a !== 255) {
            for (let c = 0; c < 3; ++c)
                pixels[i + c] = Math.floor((pixels[i + c] * a + 255 * (255 - a) + 127) / 255);
            pixels[i + 3] = 255;
        }
    }
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext('2d').putImageData(
        new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), width, height), 0, 0);
    const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: JpegQuality });
    const crc = RqSepPng.crc32(new Uint8Array(await blob.arrayBuffer()));
    report('encoding JPEG', 1);
    return { blob, crc };
}

async function tone({ file, jpeg }) {
    const { memory, width, height, alpha } = await decode(file);
    try {
        const before = await preview(memory.pixels, width, height);
        report('toning', 0);
        if (!filter._RqSepToneRgba(memory.address, width, height))
            throw new Error('the filter failed');
        const after = await preview(memory.pixels, width, height);
        const png = await RqSepPng.encode(memory.pixels, width, height, alpha, (f) => report('encoding PNG', f));
        const result = { type: 'toned', width, height, alpha, png, before, after };
        if (jpeg)
            result.jpeg = await encodeJpeg(memory.pixels, width, height);
        return [result, [before, after]];
    } finally {
        memory.free();
    }
}

async function jpegOf({ png }) {
    const { memory, width, height } = await decode(png.blob);
    try {
        return [{ type: 'jpeg', jpeg: await encodeJpeg(memory.pixels, width, height) }, []];
    } finally {
        memory.free();
    }
}

onmessage = async ({ data }) => {
    await loading.catch(() => {});
    job = data;
    try {
        if (!filter)
            throw new Error('the filter is not loaded');
        const [result, transfer] = await (data.type === 'tone' ? tone(data) : jpegOf(data));
        postMessage({ ...result, id: data.id }, transfer);
    } catch (error) {
        postMessage({ type: 'failed', id: data.id, reason: error.message || String(error) });
    } finally {
        job = null;
    }
};
