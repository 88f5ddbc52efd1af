/*
 * The page: files chosen, pasted or dropped go to a few workers
 * (worker.js), a file at a time each, and come back toned at the chosen
 * strength, shown before and after, with a link to download each and a
 * button for all of them. A change of strength shows at once on the
 * previews, and the files are toned again at it for their downloads.
 */
import { tonedName, uniqueNames } from './file_names.js';
import { isImage, watchForFiles } from './files_in.js';
import { blended, loadFilter, titleOf } from './filter_module.js';
import { workOffline } from './offline.js';
import { archive } from './zip.js';

const $ = (id) => document.getElementById(id);
const input = $('files');
const folderInput = $('folder');
const strengthInput = $('strength');
const unavailable = $('unavailable');
const status = $('status');
const queueList = $('queue');
const resultList = $('results');
const errorList = $('errors');
const downloadAll = $('download-all');

const Stages = { decoding: 'Decoding', toning: 'Toning', 'encoding PNG': 'Writing the PNG',
    'encoding JPEG': 'Writing the JPEG' };

const pending = []; // jobs not yet given to a worker
const jobs = new Map(); // id -> job
const results = []; // in the order they were chosen
let nextId = 1;
let workers = [];
let previewFilter = null; // the page's own module, which weighs the previews
let archiveUrl = null; // "Download all"'s archive, when every result is ready

function format() {
    return document.querySelector('input[name="format"]:checked').value;
}

function strength() {
    return Number(strengthInput.value);
}

function say(text) {
    status.textContent = text;
}

function showSections() {
    $('queue-section').hidden = queueList.children.length === 0;
    $('results-section').hidden = resultList.children.length === 0;
    $('errors-section').hidden = errorList.children.length === 0;
}

function element(tag, properties = {}, ...children) {
    const node = Object.assign(document.createElement(tag), properties);
    node.append(...children);
    return node;
}

function fail(reason) {
    if (!unavailable.hidden)
        return;
    unavailable.textContent = `This page cannot tone images here: ${reason}.`;
    unavailable.hidden = false;
    input.disabled = true;
    folderInput.disabled = true;
    for (const job of pending.splice(0))
        failed(job, 'the filter could not be loaded');
}

// Workers

function start() {
    if (typeof Worker !== 'function') {
        fail('this browser has no Web Workers');
        return;
    }
    loadFilter().then((filter) => {
        previewFilter = filter;
        const title = titleOf(filter);
        $('title').textContent = title;
        $('title').lang = 'ja';
        document.title = `${title}: sepia tone in your browser`;
        results.forEach((result) => result.drawPreview());
    }, (error) => fail(error.message));
    if (typeof WebAssembly !== 'object')
        return;
    const count = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
    for (let i = 0; i < count; ++i) {
        let worker;
        try {
            worker = new Worker('worker.js', { type: 'module' });
        } catch (error) {
            fail(`its worker did not start (${error.message})`);
            return;
        }
        const slot = { worker, busy: null, ready: false };
        worker.onmessage = ({ data }) => onWorkerMessage(slot, data);
        worker.onerror = (event) => {
            event.preventDefault();
            if (!slot.ready) {
                fail(`its worker did not start (${event.message || 'worker.js did not load'})`);
            } else if (slot.busy) { // what the worker does not catch itself: the file fails, the rest go on
                const job = slot.busy;
                slot.busy = null;
                jobs.delete(job.id);
                jobFailed(job, event.message);
                dispatch();
            }
        };
        workers.push(slot);
    }
}

function onWorkerMessage(slot, data) {
    if (data.type === 'ready') {
        slot.ready = true;
        dispatch();
        return;
    }
    if (data.type === 'unavailable') {
        workers = workers.filter((other) => other !== slot);
        slot.worker.terminate();
        if (workers.length === 0)
            fail(`its WebAssembly module did not load: ${data.reason}`);
        return;
    }
    const job = jobs.get(data.id);
    if (data.type === 'progress') {
        if (job.progress) {
            job.progress.value = data.fraction;
            job.stage.textContent = Stages[data.stage] || data.stage;
        }
        return;
    }
    slot.busy = null;
    jobs.delete(data.id);
    if (data.type === 'toned')
        toned(job, data);
    else if (data.type === 'jpeg')
        job.result.setJpeg(job.png, data.jpeg);
    else
        jobFailed(job, data.reason);
    dispatch();
}

function jobFailed(job, reason) {
    if (job.kind === 'jpeg')
        job.result.jpegFailed(reason);
    else if (job.result)
        job.result.toneFailed(reason);
    else
        failed(job, reason);
}

// A job's strength and format are read as it starts, so that it tones at the latest.
function dispatch() {
    for (const slot of workers) {
        if (!slot.ready || slot.busy || pending.length === 0)
            continue;
        const job = pending.shift();
        slot.busy = job;
        if (job.kind === 'tone')
            slot.worker.postMessage({ type: 'tone', id: job.id, file: job.file, strength: strength(),
                jpeg: format() === 'jpeg', previews: !job.result });
        else
            slot.worker.postMessage({ type: 'jpeg', id: job.id, png: job.png });
    }
}

function enqueue(job) {
    job.id = nextId++;
    jobs.set(job.id, job);
    pending.push(job);
    dispatch();
}

// Files in

function add({ files, skipped = 0, unreadable = 0 }) {
    if (input.disabled)
        return;
    const list = [...files];
    for (const file of list) {
        const progress = element('progress', { max: 1, value: 0 });
        const stage = element('span', { className: 'stage', textContent: 'Waiting' });
        const label = element('span', { className: 'name', textContent: file.name });
        const item = element('li', {}, label, ' ', stage, progress);
        progress.setAttribute('aria-label', `Progress of ${file.name}`);
        queueList.append(item);
        enqueue({ kind: 'tone', file, item, progress, stage });
    }
    showSections();
    const left = [skipped && `${skipped} not an image`, unreadable && `${unreadable} not readable`].filter(Boolean);
    if (list.length > 0 || left.length > 0)
        say(`${list.length} ${list.length === 1 ? 'file' : 'files'} to tone` +
            `${left.length ? ` (left out: ${left.join(', ')})` : ''}.`);
}

function failed(job, reason) {
    if (job.item)
        job.item.remove();
    errorList.append(element('li', {}, element('strong', { textContent: job.file.name }), `: ${reason}`));
    showSections();
    say(`${job.file.name} was not toned: ${reason}.`);
}

// Results

function toned(job, data) {
    if (job.result) {
        job.result.setToned(data);
        return;
    }
    job.item.remove();
    const result = new Result(job.file, data);
    results.push(result);
    resultList.append(result.item);
    updateDownloadAll();
    showSections();
    say(`${job.file.name} is toned.`);
}

class Result {
    constructor(file, data) {
        const { width, height, alpha, previews } = data;
        this.file = file; // kept, to be toned again at another strength
        this.name = file.name;
        this.previews = previews;
        this.png = null; // { blob, crc }, at this.strength
        this.jpeg = null;
        this.strength = null;
        this.toning = false; // toning again at another strength
        this.toneFailure = null;
        this.jpegJob = false;
        this.jpegFailure = null;

        const compare = element('div', { className: 'compare' });
        compare.setAttribute('role', 'img');
        compare.setAttribute('aria-label', `${this.name}: the original on the left of the divide, toned on the right`);
        const after = picture(previews.toned, 'after');
        this.afterContext = after.getContext('2d');
        compare.append(picture(previews.original, 'before'), after);
        compare.style.aspectRatio = `${width} / ${height}`;
        const slider = element('input', { type: 'range', min: 0, max: 100, value: 50 });
        slider.setAttribute('aria-label', `Original or toned: ${this.name}`);
        const setSplit = () => {
            compare.style.setProperty('--split', `${slider.value}%`);
            slider.setAttribute('aria-valuetext', `${slider.value}% original`);
        };
        slider.addEventListener('input', setSplit);
        setSplit();
        const sliderLabel = element('label', { className: 'slider' }, 'Original ', slider, ' toned');
        this.link = element('a', { className: 'download' });
        const details = element('p', { className: 'details' },
            element('strong', { textContent: this.name }),
            ` ${width} × ${height}${alpha ? ', with transparency' : ''}`);
        this.item = element('li', { className: 'result' }, compare, sliderLabel, details, this.link);
        this.setToned(data);
        this.drawPreview();
    }

    drawPreview() {
        if (previewFilter)
            this.afterContext.putImageData(
                blended(previewFilter, this.previews.original, this.previews.toned, strength()), 0, 0);
    }

    // A toning come back: kept if it is at the strength now chosen, else asked for again.
    setToned({ strength: at, png, jpeg }) {
        this.toning = false;
        if (at === strength()) {
            this.strength = at;
            this.png = png;
            this.jpeg = jpeg || null;
            this.jpegFailure = null;
        }
        this.show();
        updateDownloadAll();
    }

    toneFailed(reason) {
        this.toning = false;
        this.toneFailure = reason;
        this.link.textContent = `Not toned at ${strength()} %: ${reason}`;
        updateDownloadAll();
    }

    show() {
        URL.revokeObjectURL(this.link.href);
        const entry = this.entry();
        if (!entry) {
            this.link.removeAttribute('href');
            this.link.removeAttribute('download');
            if (this.strength !== strength()) {
                this.link.textContent = `Toning at ${strength()} %…`;
                if (!this.toning) {
                    this.toning = true;
                    this.toneFailure = null;
                    enqueue({ kind: 'tone', file: this.file, result: this });
                }
            } else {
                this.link.textContent = `Writing ${tonedName(this.name, 'jpg')}…`;
                if (!this.jpegJob) {
                    this.jpegJob = true;
                    enqueue({ kind: 'jpeg', result: this, png: this.png, file: this.file });
                }
            }
            return;
        }
        const { name, blob } = entry;
        this.link.href = URL.createObjectURL(blob);
        this.link.download = name;
        this.link.textContent = `Download ${name} (${size(blob.size)})`;
    }

    // The JPEG of png, unless the result has been toned again since.
    setJpeg(png, jpeg) {
        this.jpegJob = false;
        if (png === this.png)
            this.jpeg = jpeg;
        this.show();
        updateDownloadAll();
    }

    jpegFailed(reason) {
        this.jpegJob = false;
        this.jpegFailure = reason;
        this.link.textContent = `No JPEG: ${reason}`;
        updateDownloadAll();
    }

    // The file in the chosen format and strength, { name, blob, crc }; null while it is being written.
    entry() {
        if (this.strength !== strength())
            return null;
        if (format() === 'png')
            return { name: tonedName(this.name, 'png'), ...this.png };
        return this.jpeg && { name: tonedName(this.name, 'jpg'), ...this.jpeg };
    }
}

function picture(image, which) {
    const canvas = element('canvas', { className: which, width: image.width, height: image.height });
    canvas.getContext('2d').putImageData(image, 0, 0);
    return canvas;
}

function size(bytes) {
    return bytes < 1e6 ? `${Math.max(1, Math.round(bytes / 1e3))} kB` : `${(bytes / 1e6).toFixed(1)} MB`;
}

/* "Download all"'s archive, remade whenever the results change. The
 * button stays focusable while it waits, marked aria-disabled, and says
 * what it waits for. The archive holds the results themselves, not copies. */
function updateDownloadAll() {
    if (archiveUrl)
        URL.revokeObjectURL(archiveUrl);
    archiveUrl = null;
    downloadAll.setAttribute('aria-disabled', 'true');
    const untoned = results.find((result) => result.toneFailure);
    if (untoned) {
        downloadAll.textContent = `No ZIP archive: ${untoned.name} was not toned at ${strength()} %`;
        return;
    }
    const failure = results.find((result) => format() === 'jpeg' && !result.jpeg && result.jpegFailure);
    if (failure) {
        downloadAll.textContent = `No ZIP archive: ${failure.name} has no JPEG`;
        return;
    }
    const entries = results.map((result) => result.entry());
    if (entries.some((entry) => !entry)) {
        downloadAll.textContent = results.some((result) => result.strength !== strength())
            ? `Download all (ZIP): toning at ${strength()} %…` : 'Download all (ZIP): writing the JPEGs…';
        return;
    }
    try {
        const zip = archive(uniqueNames(entries));
        archiveUrl = URL.createObjectURL(zip);
        downloadAll.setAttribute('aria-disabled', 'false');
        downloadAll.textContent = `Download all ${entries.length} as sepia.zip (${size(zip.size)})`;
    } catch (error) {
        downloadAll.textContent = `No ZIP archive: ${error.message}`;
    }
}

// Events

downloadAll.addEventListener('click', () => {
    if (archiveUrl)
        element('a', { href: archiveUrl, download: 'sepia.zip' }).click();
});
input.addEventListener('change', () => {
    add({ files: input.files });
    input.value = '';
});
folderInput.addEventListener('change', () => {
    const files = [...folderInput.files];
    const images = files.filter(isImage);
    add({ files: images, skipped: files.length - images.length });
    folderInput.value = '';
});
for (const radio of document.querySelectorAll('input[name="format"]'))
    radio.addEventListener('change', () => {
        results.forEach((result) => result.show());
        updateDownloadAll();
    });

// The previews follow the strength as it moves; the files are toned again once it is let go.
let previewFrame = 0;
strengthInput.addEventListener('input', () => {
    $('strength-value').textContent = `${strength()} %`;
    strengthInput.setAttribute('aria-valuetext', `${strength()} %`);
    if (!previewFrame)
        previewFrame = requestAnimationFrame(() => {
            previewFrame = 0;
            results.forEach((result) => result.drawPreview());
        });
});
strengthInput.addEventListener('change', () => {
    results.forEach((result) => result.show());
    updateDownloadAll();
});

watchForFiles(document, add);
workOffline(() => {
    $('offline').hidden = false;
});
start();
