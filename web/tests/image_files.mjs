// Image files for the browser test, written and read here with Node's zlib,
// apart from the page's own PNG code: PNGs of every colour type, bit depth
// and filter, interlaced or not; a 24-bit BMP; and a reader of the 8-bit RGB
// and RGBA PNGs that the page and rq-sep write.
import { deflateSync, inflateSync } from 'node:zlib';

const Signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);

const CrcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k)
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

export function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes)
        c = CrcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

export function chunk(type, data = Buffer.alloc(0), { badCrc = false } = {}) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE((crc32(Buffer.concat([head.subarray(4), data])) ^ (badCrc ? 1 : 0)) >>> 0);
    return Buffer.concat([head, data, tail]);
}

const Channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const Adam7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Row bytes filtered with the given type, against the previous row's bytes.
function filtered(type, row, previous, bpp) {
    const out = Buffer.alloc(row.length + 1);
    out[0] = type;
    for (let i = 0; i < row.length; ++i) {
        const a = i >= bpp ? row[i - bpp] : 0;
        const b = previous[i];
        const c = i >= bpp ? previous[i - bpp] : 0;
        const predicted = [0, a, b, (a + b) >> 1, paeth(a, b, c)][type];
        out[i + 1] = (row[i] - predicted) & 255;
    }
    return out;
}

/* A PNG of width x height whose sample(x, y, channel) are at the given
 * depth; rows filtered with each type in turn. extra: chunks (already
 * made) to put before the image data. */
export function png({ width, height, colourType, depth, interlaced = false, sample, extra = [] }) {
    const channels = Channels[colourType];
    const bpp = Math.max(1, (channels * depth) / 8);
    const rows = [];
    let filterType = 0;
    for (const [x0, y0, dx, dy] of interlaced ? Adam7 : [[0, 0, 1, 1]]) {
        const passWidth = Math.ceil((width - x0) / dx);
        const passHeight = Math.ceil((height - y0) / dy);
        if (passWidth <= 0 || passHeight <= 0)
            continue;
        let previous = Buffer.alloc(Math.ceil((passWidth * channels * depth) / 8));
        for (let r = 0; r < passHeight; ++r) {
            const row = Buffer.alloc(previous.length);
            let bit = 0;
            for (let px = 0; px < passWidth; ++px) {
                for (let c = 0; c < channels; ++c, bit += depth) {
                    const value = sample(x0 + px * dx, y0 + r * dy, c);
                    if (depth === 16)
                        row.writeUInt16BE(value, bit / 8);
                    else if (depth === 8)
                        row[bit / 8] = value;
                    else
                        row[bit >> 3] |= value << (8 - depth - (bit & 7));
                }
            }
            rows.push(filtered(filterType, row, previous, bpp));
            filterType = (filterType + 1) % 5;
            previous = row;
        }
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([depth, colourType, 0, 0, interlaced ? 1 : 0], 8);
    return Buffer.concat([Signature, chunk('IHDR', header), ...extra,
        chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND')]);
}

/* A 24-bit bottom-up BMP whose pixel(x, y) is [red, green, blue]. */
export function bmp(width, height, pixel) {
    const rowBytes = Math.ceil((3 * width) / 4) * 4;
    const file = Buffer.alloc(54 + rowBytes * height);
    file.write('BM', 0, 'latin1');
    file.writeUInt32LE(file.length, 2);
    file.writeUInt32LE(54, 10);
    file.writeUInt32LE(40, 14);
    file.writeInt32LE(width, 18);
    file.writeInt32LE(height, 22);
    file.writeUInt16LE(1, 26);
    file.writeUInt16LE(24, 28);
    file.writeUInt32LE(rowBytes * height, 34);
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const [red, green, blue] = pixel(x, y);
            file.set([blue, green, red], 54 + (height - 1 - y) * rowBytes + 3 * x);
        }
    }
    return file;
}

/* A 32-bit top-down BMP with an alpha mask (a V4 header, bit fields) whose
 * pixel(x, y) is [red, green, blue, alpha]. */
export function bmpWithAlpha(width, height, pixel) {
    const file = Buffer.alloc(14 + 108 + 4 * width * height);
    file.write('BM', 0, 'latin1');
    file.writeUInt32LE(file.length, 2);
    file.writeUInt32LE(14 + 108, 10);
    file.writeUInt32LE(108, 14);
    file.writeInt32LE(width, 18);
    file.writeInt32LE(-height, 22);
    file.writeUInt16LE(1, 26);
    file.writeUInt16LE(32, 28);
    file.writeUInt32LE(3, 30); // BI_BITFIELDS
    file.writeUInt32LE(4 * width * height, 34);
    [0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000].forEach((mask, i) => file.writeUInt32LE(mask, 54 + 4 * i));
    file.write('BGRs', 70, 'latin1'); // LCS_sRGB, stored little-endian as 'sRGB'
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const [red, green, blue, alpha] = pixel(x, y);
            file.set([blue, green, red, alpha], 122 + 4 * (y * width + x));
        }
    }
    return file;
}

/* An 8-bit RGB or RGBA PNG, not interlaced, read into { width, height,
 * channels, pixels } with pixels its rows of samples. */
export function readPng(bytes) {
    if (!Signature.equals(bytes.subarray(0, 8)))
        throw new Error('not a PNG');
    let at = 8;
    let header;
    const data = [];
    for (;;) {
        const length = bytes.readUInt32BE(at);
        const type = bytes.toString('latin1', at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (crc32(bytes.subarray(at + 4, at + 8 + length)) !== bytes.readUInt32BE(at + 8 + length))
            throw new Error(`${type}: bad CRC`);
        at += 12 + length;
        if (type === 'IHDR')
            header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colourType: body[9],
                interlace: body[12] };
        else if (type === 'IDAT')
            data.push(body);
        else if (type === 'IEND')
            break;
    }
    const { width, height, depth, colourType, interlace } = header;
    if (depth !== 8 || (colourType !== 2 && colourType !== 6) || interlace !== 0)
        throw new Error(`not an 8-bit RGB or RGBA PNG: depth ${depth}, colour type ${colourType}`);
    const channels = colourType === 6 ? 4 : 3;
    const stride = width * channels;
    const raw = inflateSync(Buffer.concat(data));
    if (raw.length !== height * (stride + 1))
        throw new Error(`${raw.length} bytes of image data for ${width} x ${height}`);
    const pixels = Buffer.alloc(height * stride);
    let previous = Buffer.alloc(stride);
    for (let y = 0; y < height; ++y) {
        const type = raw[y * (stride + 1)];
        const row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
        for (let i = 0; i < stride; ++i) {
            const a = i >= channels ? row[i - channels] : 0;
            const b = previous[i];
            const c = i >= channels ? previous[i - channels] : 0;
            row[i] = (row[i] + [0, a, b, (a + b) >> 1, paeth(a, b, c)][type]) & 255;
        }
        row.copy(pixels, y * stride);
        previous = row;
    }
    return { width, height, channels, pixels };
}
