// The filter's result from its closed form (tests/support/sepia_closed_form.h),
// independently of the module: only the largest channel V and the smallest
// N matter.
export function closedFormSepia(red, green, blue) {
    const v = Math.max(red, green, blue);
    const n = Math.min(red, green, blue);
    const s = v === 0 ? 0 : Math.trunc((255 * (v - n)) / v);
    const k = Math.trunc(((Math.trunc(s / 2) + 127) * v + 254) / 255);
    const b = v - k;
    const g = b + Math.trunc((26 * k + 42) / 43);
    return [v, g, b]; // red, green, blue
}

// A channel at percent strength, as rq-sep's manual gives it: rounded half up.
export function partialTone(original, toned, percent) {
    return Math.floor((original * (100 - percent) + toned * percent + 50) / 100);
}
