/*
 * The page: files chosen or dropped go to a few workers (worker.js), a file
 * at a time each, and come back toned, shown before and after, with a link
 * to download each and one for all of them.
 */
'use strict';

(() => {
    const $ = (id) => document.getElementById(id);
    const input = $('files');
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
    let loaded = false;

    function format() {
        return document.querySelector('input[name="format"]:checked').value;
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

    function baseName(name) {
        const dot = name.lastIndexOf('.');
        return dot > 0 ? name.slice(0, dot) : name;
    }

    function fail(reason) {
        unavailable.textContent = `This page cannot tone images here: ${reason}.`;
        unavailable.hidden = false;
        input.disabled = true;
        for (const job of pending.splice(0))
            failed(job, 'the filter could not be loaded');
    }

    // Workers

    function start() {
        if (typeof WebAssembly !== 'object' || typeof Worker !== 'function') {
            fail(typeof Worker !== 'function' ? 'this browser has no Web Workers'
                : 'this browser has no WebAssembly, or has it turned off');
            return;
        }
        const count = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
        for (let i = 0; i < count; ++i) {
            let worker;
            try {
                worker = new Worker('worker.js');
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
                    if (job.kind === 'jpeg')
                        job.result.jpegFailed(event.message);
                    else
                        failed(job, event.message);
                    dispatch();
                }
            };
            workers.push(slot);
        }
    }

    function onWorkerMessage(slot, data) {
        if (data.type === 'ready') {
            slot.ready = true;
            if (!loaded) {
                loaded = true;
                $('title').textContent = data.title;
                $('title').lang = 'ja';
                document.title = `${data.title}: sepia tone in your browser`;
            }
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
            job.result.setJpeg(data.jpeg);
        else if (job.kind === 'jpeg')
            job.result.jpegFailed(data.reason);
        else
            failed(job, data.reason);
        dispatch();
    }

    function dispatch() {
        for (const slot of workers) {
            if (!slot.ready || slot.busy || pending.length === 0)
                continue;
            const job = pending.shift();
            slot.busy = job;
            if (job.kind === 'tone')
                slot.worker.postMessage({ type: 'tone', id: job.id, file: job.file, jpeg: format() === 'jpeg' });
            else
                slot.worker.postMessage({ type: 'jpeg', id: job.id, png: job.result.png });
        }
    }

    function enqueue(job) {
        job.id = nextId++;
        jobs.set(job.id, job);
        pending.push(job);
        dispatch();
    }

    // Files in

    function add(files) {
        if (input.disabled)
            return;
        const list = [...files];
        if (list.length === 0)
            return;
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
        say(`${list.length} ${list.length === 1 ? 'file' : 'files'} to tone.`);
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
        job.item.remove();
        const result = new Result(job.file.name, data);
        results.push(result);
        resultList.append(result.item);
        updateDownloadAll();
        showSections();
        say(`${job.file.name} is toned.`);
    }

    class Result {
        constructor(name, { width, height, alpha, png, jpeg, before, after }) {
            this.name = name;
            this.base = `${baseName(name)}-sepia`;
            this.png = png; // { blob, crc }
            this.jpeg = jpeg || null;

            const compare = element('div', { className: 'compare' });
            compare.setAttribute('role', 'img');
            compare.setAttribute('aria-label', `${name}: the original on the left of the divide, toned on the right`);
            compare.append(picture(before, 'before'), picture(after, 'after'));
            compare.style.aspectRatio = `${width} / ${height}`;
            const slider = element('input', { type: 'range', min: 0, max: 100, value: 50 });
            const setSplit = () => {
                compare.style.setProperty('--split', `${slider.value}%`);
                slider.setAttribute('aria-valuetext', `${slider.value}% original`);
            };
            slider.addEventListener('input', setSplit);
            setSplit();
            const sliderLabel = element('label', { className: 'slider' }, 'Original ', slider, ' toned');
            this.link = element('a', { className: 'download' });
            const details = element('p', { className: 'details' },
                element('strong', { textContent: name }),
                ` ${width} × ${height}${alpha ? ', with transparency' : ''}`);
            this.item = element('li', { className: 'result' }, compare, sliderLabel, details, this.link);
            this.show();
        }

        show() {
            URL.revokeObjectURL(this.link.href);
            if (format() === 'jpeg' && !this.jpeg) {
                this.link.removeAttribute('href');
                this.link.removeAttribute('download');
                this.link.textContent = `Writing ${this.base}.jpg…`;
                if (!this.jpegJob) {
                    this.jpegJob = true;
                    enqueue({ kind: 'jpeg', result: this, file: { name: this.name } });
                }
                return;
            }
            const { name, blob } = this.entry();
            this.link.href = URL.createObjectURL(blob);
            this.link.download = name;
            this.link.textContent = `Download ${name} (${size(blob.size)})`;
        }

        setJpeg(jpeg) {
            this.jpeg = jpeg;
            this.jpegJob = false;
            this.show();
            updateDownloadAll();
        }

        jpegFailed(reason) {
            this.jpegJob = false;
            this.jpegFailure = reason;
            this.link.textContent = `No JPEG: ${reason}`;
            updateDownloadAll();
        }

        // The file in the chosen format, { name, blob, crc }; null while its JPEG is being written.
        entry() {
            if (format() === 'png')
                return { name: `${this.base}.png`, ...this.png };
            return this.jpeg && { name: `${this.base}.jpg`, ...this.jpeg };
        }
    }

    function picture(bitmap, which) {
        const canvas = element('canvas', { className: which, width: bitmap.width, height: bitmap.height });
        canvas.getContext('bitmaprenderer').transferFromImageBitmap(bitmap);
        return canvas;
    }

    function size(bytes) {
        return bytes < 1e6 ? `${Math.max(1, Math.round(bytes / 1e3))} kB` : `${(bytes / 1e6).toFixed(1)} MB`;
    }

    // Names in an archive must differ: the second "a-sepia.png" becomes "a-sepia (2).png".
    function uniqueNames(entries) {
        const seen = new Set();
        return entries.map(({ name, blob, crc }) => {
            let unique = name;
            const dot = name.lastIndexOf('.');
            for (let n = 2; seen.has(unique.toLowerCase()); ++n)
                unique = `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
            seen.add(unique.toLowerCase());
            return { name: unique, blob, crc };
        });
    }

    /* The link to all results in one archive, remade whenever they change:
     * a link, so that the download is the person's click, as a browser
     * wants it to be. It holds the results themselves, not copies. */
    function updateDownloadAll() {
        if (downloadAll.href)
            URL.revokeObjectURL(downloadAll.href);
        downloadAll.removeAttribute('href');
        const entries = results.map((result) => result.entry());
        const failures = results.filter((result) => format() === 'jpeg' && !result.jpeg && result.jpegFailure);
        if (failures.length > 0) {
            downloadAll.textContent = `No ZIP archive: ${failures[0].name} has no JPEG`;
            return;
        }
        if (entries.some((entry) => !entry)) {
            downloadAll.textContent = 'Download all (ZIP): writing the JPEGs…';
            return;
        }
        try {
            const zip = RqSepZip.archive(uniqueNames(entries));
            downloadAll.href = URL.createObjectURL(zip);
            downloadAll.textContent = `Download all ${entries.length} as sepia.zip (${size(zip.size)})`;
        } catch (error) {
            downloadAll.textContent = `No ZIP archive: ${error.message}`;
        }
    }

    // Events

    input.addEventListener('change', () => {
        add(input.files);
        input.value = '';
    });
    for (const radio of document.querySelectorAll('input[name="format"]'))
        radio.addEventListener('change', () => {
            results.forEach((result) => result.show());
            updateDownloadAll();
        });

    // Files dropped anywhere on the page; nothing dropped is opened by the browser instead.
    let dragDepth = 0;
    document.addEventListener('dragenter', (event) => {
        event.preventDefault();
        if (++dragDepth === 1)
            document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => {
        if (--dragDepth <= 0) {
            dragDepth = 0;
            document.body.classList.remove('dragging');
        }
    });
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        dragDepth = 0;
        document.body.classList.remove('dragging');
        add(event.dataTransfer.files);
    });

    start();
})();
