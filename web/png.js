/*
 * The page's own PNG decoder and encoder. A canvas holds premultiplied
 * pixels, which loses the colour of pixels that are nearly transparent, and
 * it colour-manages what it is given; these give the module the file's own
 * bytes, as rq-sep reads them (libpng's expansion: bit depths, palettes,
 * grey, 16-bit samples scaled to 8 and transparency as an alpha channel),
 * and write its output as it comes. The browser inflates and deflates
 * (DecompressionStream, CompressionStream). For the page's workers and
 * Node's tests alike.
 */

const Signature = [137, 80, 78, 71, 13, 10, 26, 10];
// rq-sep's default cap, which keeps an image's RGBA within the module's memory
export const MaxPixels = 2 ** 28;
const FilterRowSlack = 100; // from rq_sep.h: 3 * width + 100 must fit 31 bits
const MaxWidth = Math.floor((2 ** 31 - 1 - FilterRowSlack) / 3);

export class PngError extends Error {}

const CrcTable = (() => {
    const table = new Int32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k)
            c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c;
    }
    return table;
})();

/* The CRC-32 of bytes, continuing from crc (that of the bytes before). */
export function crc32(bytes, crc = 0) {
    let c = ~crc;
    for (let i = 0; i < bytes.length; ++i)
        c = CrcTable[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return ~c >>> 0;
}

export function isPng(bytes) {
    return bytes.length >= 8 && Signature.every((b, i) => bytes[i] === b);
}

function u32(bytes, at) {
    return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
}

function typeName(bytes, at) {
    return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

// The bit depths each colour type allows, and its samples a pixel.
const ColourTypes = {
    0: { depths: [1, 2, 4, 8, 16], channels: 1 }, // grey
    2: { depths: [8, 16], channels: 3 }, // RGB
    3: { depths: [1, 2, 4, 8], channels: 1 }, // palette
    4: { depths: [8, 16], channels: 2 }, // grey, alpha
    6: { depths: [8, 16], channels: 4 }, // RGBA
};

// Adam7: each pass's first column and row and its steps.
const Adam7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

/* The chunks, checked as libpng checks them: critical ones must be
 * whole, in order and of sound CRC; an ancillary one that is not is
 * passed over, as libpng passes it over. */
function readChunks(bytes) {
    if (!isPng(bytes))
        throw new PngError('not a PNG file');
    const png = { idat: [], palette: null, transparency: null };
    let at = 8;
    let seenIdat = false;
    let afterIdat = false;
    for (;;) {
        if (at + 8 > bytes.length)
            throw new PngError('the file ends early');
        const length = u32(bytes, at);
        const type = typeName(bytes, at + 4);
        if (length > 0x7fffffff)
            throw new PngError(`${type}: chunk length too large`);
        if (length + 12 > bytes.length - at)
            throw new PngError('a chunk runs past the end of the file');
        const data = bytes.subarray(at + 8, at + 8 + length);
        const critical = (bytes[at + 4] & 32) === 0;
        const sound = crc32(bytes.subarray(at + 4, at + 8 + length)) === u32(bytes, at + 8 + length);
        at += 12 + length;
        if (!sound) {
            if (critical)
                throw new PngError(`${type}: CRC error`);
            continue;
        }
        if (!png.header && type !== 'IHDR')
            throw new PngError(`missing IHDR before ${type}`);
        if (type === 'IDAT') {
            if (afterIdat)
                throw new PngError('too many IDATs found');
            if (png.header.colourType === 3 && !png.palette)
                throw new PngError('missing PLTE before IDAT');
            seenIdat = true;
            png.idat.push(data);
            continue;
        }
        afterIdat = seenIdat;
        if (type === 'IEND')
            break;
        if (type === 'IHDR')
            readHeader(png, data);
        else if (type === 'PLTE')
            readPalette(png, data, seenIdat);
        else if (type === 'tRNS')
            readTransparency(png, data, seenIdat);
        else if (critical)
            throw new PngError(`${type}: unknown critical chunk`);
    }
    if (!seenIdat)
        throw new PngError('no image data (IDAT)');
    return png;
}

function readHeader(png, data) {
    if (png.header)
        throw new PngError('IHDR: out of place');
    if (data.length !== 13)
        throw new PngError('IHDR: invalid');
    const width = u32(data, 0);
    const height = u32(data, 4);
    const [depth, colourType, compression, filter, interlace] = data.subarray(8);
    const type = ColourTypes[colourType];
    if (width === 0 || height === 0)
        throw new PngError(`no pixels (${width} x ${height})`);
    if (width > 0x7fffffff || height > 0x7fffffff)
        throw new PngError('IHDR: image size exceeds the PNG limit');
    if (!type)
        throw new PngError(`IHDR: invalid colour type ${colourType}`);
    if (!type.depths.includes(depth))
        throw new PngError(`IHDR: invalid bit depth ${depth} for colour type ${colourType}`);
    if (compression !== 0 || filter !== 0 || interlace > 1)
        throw new PngError('IHDR: unknown compression, filter or interlace method');
    if (width > MaxPixels / height)
        throw new PngError(`${width} x ${height} is over the cap of ${MaxPixels} pixels`);
    if (width > MaxWidth)
        throw new PngError(`rows of ${width} pixels are too wide for the plug-in`);
    png.header = { width, height, depth, colourType, interlaced: interlace === 1, channels: type.channels };
}

function readPalette(png, data, seenIdat) {
    const { colourType, depth } = png.header;
    if (colourType !== 3)
        return; // a suggestion for displays of few colours, or not allowed: ignored
    if (png.palette)
        throw new PngError('PLTE: duplicate');
    if (seenIdat)
        throw new PngError('PLTE: out of place');
    if (data.length === 0 || data.length > 3 * 256 || data.length % 3 !== 0)
        throw new PngError('PLTE: invalid');
    // entries past what the bit depth can index are dropped, as libpng drops them
    png.palette = data.subarray(0, 3 * Math.min(data.length / 3, 1 << depth));
}

// libpng ignores a tRNS chunk that is late, repeated or of the wrong size.
function readTransparency(png, data, seenIdat) {
    const { colourType, depth } = png.header;
    if (seenIdat || png.transparency || colourType === 4 || colourType === 6)
        return;
    if (colourType === 3) {
        if (!png.palette || data.length === 0 || data.length > png.palette.length / 3)
            return;
        png.transparency = data;
    } else if (data.length === (colourType === 0 ? 2 : 6)) {
        // 8-bit and lower samples compare with the value's low bits, as in libpng
        const mask = depth === 16 ? 0xffff : depth === 8 ? 0xff : (1 << depth) - 1;
        png.transparency = [0, 2, 4].slice(0, data.length / 2).map((i) => ((data[i] << 8) | data[i + 1]) & mask);
    }
}

/* Decodes the PNG file in bytes into the RGBA view that target(width,
 * height) returns (4 * width * height bytes); onProgress(fraction) is
 * told how far it is. Resolves to { width, height, alpha }, where alpha
 * says whether the file has transparency. Throws PngError for a file
 * that rq-sep would refuse too. */
export async function decode(bytes, target, onProgress = () => {}) {
    const png = readChunks(bytes);
    const { width, height, depth, colourType, channels, interlaced } = png.header;
    const alpha = colourType === 4 || colourType === 6 || png.transparency !== null;
    const pixels = target(width, height);
    const expand = rowExpander(png, pixels);

    const passes = [];
    for (const [x0, y0, dx, dy] of interlaced ? Adam7 : [[0, 0, 1, 1]]) {
        const passWidth = Math.ceil((width - x0) / dx);
        const passHeight = Math.ceil((height - y0) / dy);
        if (passWidth > 0 && passHeight > 0)
            passes.push({ x0, y0, dx, dy, passWidth, passHeight, rowBytes: Math.ceil((passWidth * channels * depth) / 8) });
    }
    const totalRows = passes.reduce((sum, pass) => sum + pass.passHeight, 0);
    const pixelBytes = Math.max(1, (channels * depth) / 8);

    const inflater = new DecompressionStream('deflate');
    const writer = inflater.writable.getWriter();
    const writing = (async () => {
        for (const chunk of png.idat)
            await writer.write(chunk);
        await writer.close();
    })();
    writing.catch(() => {}); // what matters surfaces on the reading side
    const reader = inflater.readable.getReader();

    let pass = 0;
    let row = 0;
    let rowsDone = 0;
    let filled = 0;
    let current = new Uint8Array(passes[0].rowBytes + 1);
    let previous = new Uint8Array(passes[0].rowBytes + 1);
    let lastReport = 0;
    try {
        while (pass < passes.length) {
            let chunk;
            try {
                chunk = await reader.read();
            } catch (error) {
                throw new PngError(`the image data does not inflate (${error.message})`);
            }
            if (chunk.done)
                throw new PngError('not enough image data');
            const data = chunk.value;
            let at = 0;
            while (at < data.length && pass < passes.length) {
                const take = Math.min(current.length - filled, data.length - at);
                current.set(data.subarray(at, at + take), filled);
                filled += take;
                at += take;
                if (filled < current.length)
                    break;
                const p = passes[pass];
                unfilter(current, previous, pixelBytes, rowsDone);
                expand(current, p, row);
                [current, previous] = [previous, current];
                filled = 0;
                ++rowsDone;
                if (++row === p.passHeight && ++pass < passes.length) {
                    row = 0;
                    current = new Uint8Array(passes[pass].rowBytes + 1);
                    previous = new Uint8Array(passes[pass].rowBytes + 1);
                }
            }
            if (rowsDone - lastReport >= totalRows / 100) {
                lastReport = rowsDone;
                onProgress(rowsDone / totalRows);
            }
        }
    } finally {
        // What follows the image data (its check value, anything extra)
        // libpng only warns about, and so does not matter here.
        reader.cancel().catch(() => {});
    }
    onProgress(1);
    return { width, height, alpha };
}

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows keep their filter byte first, so index i + 1 is the row's byte i.
function unfilter(row, previous, bpp, rowNumber) {
    const type = row[0];
    const n = row.length;
    switch (type) {
    case 0:
        break;
    case 1:
        for (let i = 1 + bpp; i < n; ++i)
            row[i] = (row[i] + row[i - bpp]) & 255;
        break;
    case 2:
        for (let i = 1; i < n; ++i)
            row[i] = (row[i] + previous[i]) & 255;
        break;
    case 3:
        for (let i = 1; i < n; ++i)
            row[i] = (row[i] + (((i > bpp ? row[i - bpp] : 0) + previous[i]) >> 1)) & 255;
        break;
    case 4:
        for (let i = 1; i < n; ++i) {
            const left = i > bpp ? row[i - bpp] : 0;
            const upLeft = i > bpp ? previous[i - bpp] : 0;
            row[i] = (row[i] + paeth(left, previous[i], upLeft)) & 255;
        }
        break;
    default:
        throw new PngError(`bad adaptive filter value ${type} in row ${rowNumber} of the image data`);
    }
}

// libpng's png_do_scale_16_to_8: (V * 255 + 32895) >> 16, in its own words.
function scale16(high, low) {
    return high + (((low - high + 128) * 65535) >> 24);
}

/* A routine that puts an unfiltered row of a pass (filter byte first)
 * into the RGBA image at its pixels. */
function rowExpander(png, pixels) {
    const { width, depth, colourType } = png.header;
    const transparency = png.transparency;
    const palette = png.palette;
    const entries = palette ? palette.length / 3 : 0;
    const greyScale = depth < 8 ? 255 / ((1 << depth) - 1) : 1;
    const sampleMask = (1 << depth) - 1;

    // sample i of the row, at the file's bit depth
    const sample = depth === 8 ? (row, i) => row[1 + i]
        : depth === 16 ? (row, i) => (row[1 + 2 * i] << 8) | row[2 + 2 * i]
            : (row, i) => (row[1 + ((i * depth) >> 3)] >> (8 - depth - ((i * depth) & 7))) & sampleMask;
    // a sample as 8 bits
    const eight = depth === 16 ? (row, i) => scale16(row[1 + 2 * i], row[2 + 2 * i])
        : depth === 8 ? (row, i) => row[1 + i] : (row, i) => sample(row, i) * greyScale;

    return (row, pass, passRow) => {
        const y = pass.y0 + passRow * pass.dy;
        let at = 4 * (y * width + pass.x0);
        const step = 4 * pass.dx;
        const n = pass.passWidth;
        switch (colourType) {
        case 0:
            for (let x = 0; x < n; ++x, at += step) {
                const grey = eight(row, x);
                pixels[at] = pixels[at + 1] = pixels[at + 2] = grey;
                pixels[at + 3] = transparency && sample(row, x) === transparency[0] ? 0 : 255;
            }
            break;
        case 2:
            for (let x = 0; x < n; ++x, at += step) {
                pixels[at] = eight(row, 3 * x);
                pixels[at + 1] = eight(row, 3 * x + 1);
                pixels[at + 2] = eight(row, 3 * x + 2);
                pixels[at + 3] = transparency && sample(row, 3 * x) === transparency[0] &&
                    sample(row, 3 * x + 1) === transparency[1] && sample(row, 3 * x + 2) === transparency[2] ? 0 : 255;
            }
            break;
        case 3:
            for (let x = 0; x < n; ++x, at += step) {
                const index = sample(row, x);
                if (index >= entries)
                    throw new PngError(`pixel ${pass.x0 + x * pass.dx} of row ${y} has palette index ${index}, ` +
                        `past the palette of ${entries}`);
                pixels[at] = palette[3 * index];
                pixels[at + 1] = palette[3 * index + 1];
                pixels[at + 2] = palette[3 * index + 2];
                pixels[at + 3] = transparency && index < transparency.length ? transparency[index] : 255;
            }
            break;
        case 4:
            for (let x = 0; x < n; ++x, at += step) {
                pixels[at] = pixels[at + 1] = pixels[at + 2] = eight(row, 2 * x);
                pixels[at + 3] = eight(row, 2 * x + 1);
            }
            break;
        case 6:
            if (depth === 8 && pass.dx === 1) {
                pixels.set(row.subarray(1), at);
                break;
            }
            for (let x = 0; x < n; ++x, at += step) {
                pixels[at] = eight(row, 4 * x);
                pixels[at + 1] = eight(row, 4 * x + 1);
                pixels[at + 2] = eight(row, 4 * x + 2);
                pixels[at + 3] = eight(row, 4 * x + 3);
            }
            break;
        }
    };
}

function chunk(type, data) {
    const head = new Uint8Array(8);
    new DataView(head.buffer).setUint32(0, data.length);
    for (let i = 0; i < 4; ++i)
        head[4 + i] = type.charCodeAt(i);
    const tail = new Uint8Array(4);
    new DataView(tail.buffer).setUint32(0, crc32(data, crc32(head.subarray(4))));
    return [head, data, tail];
}

/* Writes the RGBA view pixels (width x height) as an 8-bit PNG: RGBA if
 * alpha, else RGB, each row's filter chosen as libpng chooses it (the
 * smallest sum of its bytes taken as signed). Resolves to { blob, crc },
 * crc the file's CRC-32, for an archive of it. */
export async function encode(pixels, width, height, alpha, onProgress = () => {}) {
    const channels = alpha ? 4 : 3;
    const rowBytes = width * channels;
    const deflater = new CompressionStream('deflate');
    const writer = deflater.writable.getWriter();
    const compressed = [];
    const reading = (async () => {
        const reader = deflater.readable.getReader();
        for (;;) {
            const { done, value } = await reader.read();
            if (done)
                return;
            compressed.push(value);
        }
    })();

    let previous = new Uint8Array(rowBytes);
    let current = new Uint8Array(rowBytes);
    const candidates = [0, 1, 2, 3, 4].map(() => new Uint8Array(rowBytes + 1));
    const rowsPerBatch = Math.max(1, Math.floor((1 << 20) / (rowBytes + 1)));
    for (let y0 = 0; y0 < height; y0 += rowsPerBatch) {
        const rows = Math.min(rowsPerBatch, height - y0);
        const batch = new Uint8Array(rows * (rowBytes + 1));
        for (let r = 0; r < rows; ++r) {
            const start = 4 * width * (y0 + r);
            if (alpha) {
                current.set(pixels.subarray(start, start + rowBytes));
            } else {
                for (let x = 0, from = start, to = 0; x < width; ++x, from += 4, to += 3) {
                    current[to] = pixels[from];
                    current[to + 1] = pixels[from + 1];
                    current[to + 2] = pixels[from + 2];
                }
            }
            batch.set(filterRow(current, previous, channels, candidates), r * (rowBytes + 1));
            [current, previous] = [previous, current];
        }
        await writer.write(batch);
        onProgress((y0 + rows) / height);
    }
    await writer.close();
    await reading;

    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([8, alpha ? 6 : 2, 0, 0, 0], 8);
    const parts = [new Uint8Array(Signature), ...chunk('IHDR', header)];
    for (const data of joinSmall(compressed))
        parts.push(...chunk('IDAT', data));
    parts.push(...chunk('IEND', new Uint8Array(0)));
    const crc = parts.reduce((sum, part) => crc32(part, sum), 0);
    return { blob: new Blob(parts, { type: 'image/png' }), crc };
}

// The deflater's pieces, small ones joined, so that IDAT chunks are of a sensible size.
function* joinSmall(pieces) {
    let pending = [];
    let size = 0;
    for (const piece of pieces) {
        pending.push(piece);
        size += piece.length;
        if (size >= 1 << 16) {
            yield concat(pending, size);
            pending = [];
            size = 0;
        }
    }
    if (size > 0)
        yield concat(pending, size);
}

function concat(pieces, size) {
    if (pieces.length === 1)
        return pieces[0];
    const joined = new Uint8Array(size);
    let at = 0;
    for (const piece of pieces) {
        joined.set(piece, at);
        at += piece.length;
    }
    return joined;
}

// Each filter writes the filtered row after its type byte and returns
// the sum of its bytes taken as signed; rows hold 3 or 4 bytes a pixel.
const Filters = [
    (row, previous, bpp, out) => {
        let sum = 0;
        for (let i = 0; i < row.length; ++i) {
            const v = row[i];
            out[i + 1] = v;
            sum += v < 128 ? v : 256 - v;
        }
        return sum;
    },
    (row, previous, bpp, out) => {
        let sum = 0;
        for (let i = 0; i < bpp; ++i) {
            const v = row[i];
            out[i + 1] = v;
            sum += v < 128 ? v : 256 - v;
        }
        for (let i = bpp; i < row.length; ++i) {
            const v = (row[i] - row[i - bpp]) & 255;
            out[i + 1] = v;
            sum += v < 128 ? v : 256 - v;
        }
        return sum;
    },
    (row, previous, bpp, out) => {
        let sum = 0;
        for (let i = 0; i < row.length; ++i) {
            const v = (row[i] - previous[i]) & 255;
            out[i + 1] = v;
            sum += v < 128 ? v : 256 - v;
        }
        return sum;
    },
    (row, previous, bpp, out) => {
        let sum = 0;
        for (let i = 0; i < bpp; ++i) {
            const v = (row[i] - (previous[i] >> 1)) & 255;
            out[i + 1] = v;
            sum += v < 128 ? v : 256 - v;
        }
        for (let i = bpp; i < row.length; ++i) {
            const v = (row[i] - ((row[i - bpp] + previous[i]) >> 1)) & 255;
            out[i + 1] = v;
            sum += v < 128 ? v : 256 - v;
        }
        return sum;
    },
    (row, previous, bpp, out) => {
        let sum = 0;
        for (let i = 0; i < bpp; ++i) { // Paeth with no left neighbours is Up
            const v = (row[i] - previous[i]) & 255;
            out[i + 1] = v;
            sum += v < 128 ? v : 256 - v;
        }
        for (let i = bpp; i < row.length; ++i) {
            const a = row[i - bpp];
            const b = previous[i];
            const c = previous[i - bpp];
            const p = b - c; // (a + b - c) - a
            const q = a - c; // (a + b - c) - b
            const pa = p < 0 ? -p : p;
            const pb = q < 0 ? -q : q;
            const pc = p + q < 0 ? -(p + q) : p + q;
            const v = (row[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 255;
            out[i + 1] = v;
            sum += v < 128 ? v : 256 - v;
        }
        return sum;
    },
];

/* The row filtered each way, the one whose bytes, taken as signed, sum
 * the least: libpng's choice. */
function filterRow(row, previous, bpp, candidates) {
    let best = 0;
    let bestSum = Infinity;
    for (let type = 0; type < 5; ++type) {
        candidates[type][0] = type;
        const sum = Filters[type](row, previous, bpp, candidates[type]);
        if (sum < bestSum) {
            bestSum = sum;
            best = type;
        }
    }
    return candidates[best];
}
