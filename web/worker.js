/*
 * One of the page's workers: it loads the module and, a file at a time,
 * decodes the image, tones it through FilterProc in the module's memory at
 * the strength asked for and encodes the result, so that the page stays
 * responsive. Messages:
 *   in   { type: 'tone', id, file, strength, jpeg, previews }
 *        a file; jpeg: make the JPEG too; previews: make the pictures
 *        { type: 'jpeg', id, png }          the JPEG of an earlier result
 *   out  { type: 'ready' } or { type: 'unavailable', reason }, once
 *        { type: 'progress', id, stage, fraction }
 *        { type: 'toned', id, strength, width, height, alpha, png, jpeg, previews }
 *        { type: 'jpeg', id, jpeg }
 *        where png and jpeg are { blob, crc }, crc the file's CRC-32, and
 *        previews { original, toned }, ImageData of at most PreviewSide,
 *        toned at full strength for the page to weigh as it is shown
 *        { type: 'failed', id, reason }
 */
import { loadFilter } from './filter_module.js';
import * as Png from './png.js';

const PreviewSide = 1024; // the longer side of the before and after pictures
const JpegQuality = 0.9;

let filter = null; // the loaded module
let job = null; // the message being worked on, for progress

const loading = loadFilter({
    onRowsToned(rows, height) {
        report('toning', rows / height);
    },
}).then((loaded) => {
    filter = loaded;
});

loading.then(() => postMessage({ type: 'ready' }),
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
        if (Png.isPng(bytes)) {
            const { width, height, alpha } = await Png.decode(bytes, target, (f) => report('decoding', f))
                .catch((error) => {
                    throw error instanceof Png.PngError ? new Error(`corrupt PNG: ${error.message}`) : error;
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
    if (width > Png.MaxPixels / height)
        throw new Error(`${width} x ${height} is over the cap of ${Png.MaxPixels} pixels`);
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

/* The original's preview and the same toned at full strength, each
 * ImageData: toned as the image is, but at the preview's size. */
async function previews(pixels, width, height) {
    const scale = Math.min(1, PreviewSide / Math.max(width, height));
    const image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), width, height);
    const bitmap = await createImageBitmap(image, {
        resizeWidth: Math.max(1, Math.round(width * scale)),
        resizeHeight: Math.max(1, Math.round(height * scale)),
        resizeQuality: 'high',
        premultiplyAlpha: 'none',
    });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const original = context.getImageData(0, 0, canvas.width, canvas.height);
    const memory = new ImageMemory(canvas.width, canvas.height);
    try {
        memory.pixels.set(original.data);
        if (!filter._RqSepToneRgba(memory.address, canvas.width, canvas.height, 100))
            throw new Error('the filter failed on the preview');
        const toned = new ImageData(new Uint8ClampedArray(memory.pixels), canvas.width, canvas.height);
        return { original, toned };
    } finally {
        memory.free();
    }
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
    const crc = Png.crc32(new Uint8Array(await blob.arrayBuffer()));
    report('encoding JPEG', 1);
    return { blob, crc };
}

async function tone({ file, strength, jpeg, previews: wanted }) {
    const { memory, width, height, alpha } = await decode(file);
    try {
        const pictures = wanted ? await previews(memory.pixels, width, height) : null;
        report('toning', 0);
        if (!filter._RqSepToneRgba(memory.address, width, height, strength))
            throw new Error('the filter failed');
        const png = await Png.encode(memory.pixels, width, height, alpha, (f) => report('encoding PNG', f));
        const result = { type: 'toned', strength, width, height, alpha, png, previews: pictures };
        if (jpeg)
            result.jpeg = await encodeJpeg(memory.pixels, width, height);
        return [result, pictures ? [pictures.original.data.buffer, pictures.toned.data.buffer] : []];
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

addEventListener('message', async ({ data }) => {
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
});
