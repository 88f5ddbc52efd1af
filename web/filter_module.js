/*
 * The module in WebAssembly (rq_sep.wasm, through emscripten's loader
 * rq_sep.mjs), loaded as the page's workers load it to tone and as the page
 * loads it to show a strength on its previews. Each failure says why, in
 * words for the page to show.
 */

// A module of 128-bit SIMD alone, which an engine without SIMD refuses.
const SimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8,
    0, 65, 0, 253, 15, 253, 98, 11]);

/* The module's instance; settings are emscripten's Module settings, such
 * as onRowsToned. */
export async function loadFilter(settings = {}) {
    if (typeof WebAssembly !== 'object')
        throw new Error('this browser has no WebAssembly, or has it turned off');
    if (!WebAssembly.validate(SimdProbe))
        throw new Error("this browser's WebAssembly has no SIMD (Chrome and Edge 91, Firefox 89 and Safari 16.4 " +
            'have it)');
    let RqSepModule;
    try {
        ({ default: RqSepModule } = await import('./rq_sep.mjs'));
    } catch (error) {
        throw new Error(`its loader rq_sep.mjs did not load (${error.message})`);
    }
    const aborted = [];
    return RqSepModule({
        print() {},
        printErr(text) {
            aborted.push(text);
        },
        ...settings,
    }).catch((error) => {
        throw new Error(`rq_sep.wasm did not load (${aborted.at(-1) || error.message || error})`);
    });
}

// The module's title, which is Shift_JIS, as its hosts have always shown it.
export function titleOf(filter) {
    const title = filter._malloc(16);
    const words = filter._malloc(8);
    filter._FilterGetTitle(0, title, words, words + 4);
    const bytes = filter.HEAPU8.slice(title, title + 7);
    filter._free(title);
    filter._free(words);
    return new TextDecoder('shift_jis').decode(bytes.subarray(0, bytes.indexOf(0)));
}

/* The preview original and toned (ImageData of one size) weighed at
 * percent, as the module weighs a whole image: a new ImageData. */
export function blended(filter, original, toned, percent) {
    const bytes = original.data.length;
    const address = filter._malloc(3 * bytes) >>> 0;
    if (!address)
        throw new Error('not enough memory for the preview');
    try {
        filter.HEAPU8.set(original.data, address);
        filter.HEAPU8.set(toned.data, address + bytes);
        if (!filter._RqSepBlendRgba(address + 2 * bytes, address, address + bytes, bytes, percent))
            throw new Error(`no strength of ${percent} %`);
        const pixels = new Uint8ClampedArray(filter.HEAPU8.slice(address + 2 * bytes, address + 3 * bytes).buffer);
        return new ImageData(pixels, original.width, original.height);
    } finally {
        filter._free(address);
    }
}
