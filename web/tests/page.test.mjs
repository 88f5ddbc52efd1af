// The page in a real browser: Debian's Chromium, headless, driven by
// playwright-core against the page served on 127.0.0.1 by web/serve.py.
// Generated images are chosen, pasted and dropped, alone and in folders, as
// a person would; each download must hold the very pixels that rq-sep
// writes for the same file at the same strength, colour under every alpha
// and alpha included. A file that cannot be decoded is listed with its
// reason, a hostile name stays one safe name, no request leaves 127.0.0.1,
// and a browser without WebAssembly, or a page without its module, says so
// on the page. axe-core finds nothing serious, and a keyboard reaches
// everything. Loaded once, the page loads and tones with the network cut,
// and a new build takes over on the next visit.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { inflateRawSync } from 'node:zlib';

import { bmp, bmpWithAlpha, chunk, png, readPng } from './image_files.mjs';

const environment = (name) => {
    const value = process.env[name];
    assert.ok(value, `${name} is set (the web preset's ctest sets it)`);
    return value;
};
const site = environment('RQ_SEP_WEB_SITE');
const server = environment('RQ_SEP_WEB_SERVER');
const python = environment('RQ_SEP_PYTHON');
const chromiumPath = environment('RQ_SEP_CHROMIUM');
const program = environment('RQ_SEP_PROGRAM');
const packages = createRequire(path.join(environment('RQ_SEP_TEST_PACKAGES'), 'package.json'));
const { chromium } = packages('playwright-core');
const axeSource = readFileSync(packages.resolve('axe-core/axe.min.js'), 'utf8');
const cmake = environment('RQ_SEP_CMAKE');
const webSource = environment('RQ_SEP_WEB_SOURCE');
const Strength = 37;

// What keeps a headless Chromium from reaching out on its own.
const ChromiumFlags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A small generator of varied bytes, the same on every run.
function randomBytes(seed) {
    let state = seed >>> 0;
    return () => {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        return state >>> 24;
    };
}

function fixtures() {
    const next = randomBytes(2166136261);
    const palette = Buffer.from(Array.from({ length: 12 * 3 }, next));
    const files = {
        'rgb.png': png({ width: 40, height: 30, colourType: 2, depth: 8, sample: next }),
        // every alpha from 0 to 255 at least once, over random colours, at an odd size
        'rgba-every-alpha.png': png({ width: 33, height: 17, colourType: 6, depth: 8,
            sample: (x, y, c) => (c === 3 ? (y * 33 + x) % 256 : next()) }),
        'odd-257x5-interlaced-16-bit.png': png({ width: 257, height: 5, colourType: 2, depth: 16, interlaced: true,
            sample: () => (next() << 8) | next() }),
        'palette-4-bit-transparent.png': png({ width: 19, height: 11, colourType: 3, depth: 4,
            sample: () => next() % 12,
            extra: [chunk('PLTE', palette), chunk('tRNS', Buffer.from([0, 1, 128, 254, 255, 7]))] }),
        'grey-2-bit-transparent.png': png({ width: 23, height: 9, colourType: 0, depth: 2, sample: () => next() & 3,
            extra: [chunk('tRNS', Buffer.from([0, 2]))] }),
        'grey-alpha-16-bit-interlaced.png': png({ width: 13, height: 7, colourType: 4, depth: 16, interlaced: true,
            sample: () => (next() << 8) | next() }),
        'one-transparent-pixel.png': png({ width: 1, height: 1, colourType: 6, depth: 8,
            sample: (x, y, c) => [200, 100, 50, 0][c] }),
        'bitmap.bmp': bmp(21, 13, () => [next(), next(), next()]),
        // decoded by the browser, through a canvas, which keeps alpha but not the colour where it is low
        'bitmap-with-alpha.bmp': bmpWithAlpha(15, 9, (x, y) => [next(), next(), next(), (x + y) % 3 ? 255 : next()]),
    };
    const good = Object.keys(files);
    // an IDAT whose CRC is wrong, and a "JPEG" of text
    const broken = Buffer.from(files['rgb.png']);
    broken[broken.length - 13] ^= 0xff; // inside the IDAT, before its CRC and IEND
    files['broken.png'] = broken;
    files['not-an-image.jpg'] = Buffer.from('these are not the pixels you are looking for\n'.repeat(20));
    return { files, good, bad: ['broken.png', 'not-an-image.jpg'] };
}

function baseName(name) {
    return name.slice(0, name.lastIndexOf('.'));
}

// Serves directory with web/serve.py on a free port; resolves to { address, stop }.
async function serve(directory, scratch) {
    const ready = path.join(scratch, `ready-${path.basename(directory)}`);
    const child = spawn(python, [server, '--port', '0', '--quiet', '--ready-file', ready, directory],
        { stdio: ['ignore', 'ignore', 'inherit'] });
    for (let waited = 0; !existsSync(ready) || !readFileSync(ready, 'utf8').endsWith('\n'); waited += 50) {
        if (waited > 10000 || child.exitCode !== null)
            throw new Error(`${server} did not start`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return { address: readFileSync(ready, 'utf8').trim(), stop: () => child.kill() };
}

// The entries of a ZIP archive of stored or deflated files, by name.
function unzip(bytes) {
    const entries = new Map();
    const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
    let at = bytes.readUInt32LE(end + 16);
    for (let i = 0; i < bytes.readUInt16LE(end + 10); ++i) {
        assert.equal(bytes.readUInt32LE(at), 0x02014b50);
        const method = bytes.readUInt16LE(at + 10);
        const size = bytes.readUInt32LE(at + 20);
        const nameLength = bytes.readUInt16LE(at + 28);
        const name = bytes.toString('utf8', at + 46, at + 46 + nameLength);
        const local = bytes.readUInt32LE(at + 42);
        const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
        const data = bytes.subarray(start, start + size);
        entries.set(name, method === 0 ? data : inflateRawSync(data));
        at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
    }
    return entries;
}

describe('the page in headless Chromium', () => {
    let scratch;
    let page;
    let pages;
    let browser;
    let context;
    const requests = [];
    const outside = [];
    const { files, good, bad } = fixtures();
    const pngs = good.filter((name) => name.endsWith('.png'));
    const others = good.filter((name) => !name.endsWith('.png'));

    before(async () => {
        assert.ok(existsSync(program), `${program} is built (cmake --workflow --preset native)`);
        scratch = mkdtempSync(path.join(os.tmpdir(), 'rq-sep-web-'));
        mkdirSync(path.join(scratch, 'in'));
        for (const [name, bytes] of Object.entries(files))
            writeFileSync(path.join(scratch, 'in', name), bytes);
        // rq-sep's output of the same files: the reference
        for (const [folder, options] of [['rq-sep', []], [`rq-sep-${Strength}`, ['--strength', `${Strength}`]]]) {
            const made = spawnSync(program, ['-q', '-o', path.join(scratch, folder), '--format', 'png', ...options,
                ...good.map((name) => path.join(scratch, 'in', name))], { encoding: 'utf8' });
            assert.equal(made.status, 0, `rq-sep failed: ${made.stderr}`);
        }

        pages = await serve(site, scratch);
        browser = await chromium.launch({ executablePath: chromiumPath, args: ChromiumFlags });
        context = await browser.newContext({ acceptDownloads: true });
        context.on('request', (request) => requests.push(request.url()));
        await context.route('**/*', (route) => {
            const url = new URL(route.request().url());
            if (url.hostname === '127.0.0.1')
                return route.continue();
            outside.push(url.href);
            return route.abort();
        });
        page = await context.newPage();
        await page.goto(pages.address);
        await page.locator('#title').filter({ hasText: 'セピア' }).waitFor({ timeout: 15000 });
    });

    after(async () => {
        await browser?.close();
        pages?.stop();
        if (scratch)
            rmSync(scratch, { recursive: true, force: true });
    });

    // A page of its own: Chromium holds back every eleventh download of a
    // page (it would ask the person), so no page here downloads more than ten.
    async function newPage() {
        const other = await context.newPage();
        await other.goto(pages.address);
        await other.locator('#title').filter({ hasText: 'セピア' }).waitFor({ timeout: 15000 });
        return other;
    }

    async function settled(count, on = page) {
        await on.waitForFunction((n) => document.querySelectorAll('#results > li, #errors > li').length >= n,
            count, { timeout: 60000 });
    }

    // The download behind a result's link, by the original file's name.
    async function download(name, on = page) {
        const item = on.locator('#results > li').filter({ has: on.locator('strong', { hasText: name }) });
        const link = item.locator('a[download]');
        const [started] = await Promise.all([on.waitForEvent('download'), link.click()]);
        return { name: started.suggestedFilename(), bytes: readFileSync(await started.path()) };
    }

    // Every sample the same; for what the browser decodes through a canvas
    // (formats other than PNG), colour only where a pixel is opaque.
    function assertSamePixels(name, downloaded, folder = 'rq-sep') {
        const reference = readPng(readFileSync(path.join(scratch, folder, `${baseName(name)}.png`)));
        const got = readPng(downloaded);
        assert.deepEqual([got.width, got.height, got.channels], [reference.width, reference.height, reference.channels],
            `${name}: size and channels`);
        const throughCanvas = !name.endsWith('.png') && got.channels === 4;
        const matters = (i) => !throughCanvas || i % 4 === 3 || reference.pixels[i - (i % 4) + 3] === 255;
        const at = got.pixels.findIndex((b, i) => b !== reference.pixels[i] && matters(i));
        assert.equal(at, -1, `${name}: sample ${at} is ${got.pixels[at]}, rq-sep wrote ${reference.pixels[at]}`);
    }

    test('the title is the module\'s, from Shift_JIS', async () => {
        assert.equal(await page.locator('h1').textContent(), 'セピア');
        assert.match(await page.title(), /^セピア/);
    });

    test('chosen files come back toned to the byte as rq-sep tones them; the broken ones are listed', async () => {
        const chosen = [...pngs, ...bad];
        await page.setInputFiles('#files', chosen.map((name) => path.join(scratch, 'in', name)));
        await settled(chosen.length);
        for (const name of pngs) {
            const { name: saved, bytes } = await download(name);
            assert.equal(saved, `${baseName(name)}-sepia.png`);
            assertSamePixels(name, bytes);
        }
        const other = await newPage();
        await other.setInputFiles('#files', others.map((name) => path.join(scratch, 'in', name)));
        await settled(others.length, other);
        for (const name of others)
            assertSamePixels(name, (await download(name, other)).bytes);
        await other.close();
        const errors = await page.locator('#errors > li').allTextContents();
        assert.equal(errors.length, 2, errors.join('\n'));
        assert.match(errors.find((e) => e.startsWith('broken.png')) ?? '', /^broken\.png: corrupt PNG: IDAT: CRC error/);
        assert.match(errors.find((e) => e.startsWith('not-an-image.jpg')) ?? '', /cannot decode/);
        assert.equal(await page.locator('#queue > li').count(), 0);
    });

    test('a file dropped on the page is toned too', async () => {
        const other = await newPage();
        await handOver(other, 'drop', [['rgb.png', files['rgb.png']]]);
        await settled(1, other);
        assertSamePixels('rgb.png', (await download('rgb.png', other)).bytes);
        await other.close();
    });

    test('"download all" gives every result in one ZIP archive', async () => {
        const [started] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
        assert.equal(started.suggestedFilename(), 'sepia.zip');
        const entries = unzip(readFileSync(await started.path()));
        assert.deepEqual([...entries.keys()].sort(), pngs.map((name) => `${baseName(name)}-sepia.png`).sort());
        for (const name of pngs)
            assertSamePixels(name, entries.get(`${baseName(name)}-sepia.png`));
    });

    // An event of type 'drop' or 'paste' on the page, carrying files [[name, bytes]] as the page's own would.
    async function handOver(on, type, named) {
        await on.evaluate(({ kind, list }) => {
            const transfer = new DataTransfer();
            for (const [name, bytes] of list)
                transfer.items.add(new File([new Uint8Array(bytes)], name, { type: 'image/png' }));
            const init = { bubbles: true, cancelable: true };
            document.querySelector('main').dispatchEvent(kind === 'paste'
                ? new ClipboardEvent('paste', { ...init, clipboardData: transfer })
                : new DragEvent('drop', { ...init, dataTransfer: transfer }));
        }, { kind: type, list: named.map(([name, bytes]) => [name, [...bytes]]) });
    }

    test('an image pasted on the page is toned', async () => {
        const other = await newPage();
        await handOver(other, 'paste', [['image.png', files['rgb.png']]]);
        await settled(1, other);
        const { name, bytes } = await download('image.png', other);
        assert.equal(name, 'image-sepia.png');
        assertSamePixels('rgb.png', bytes);
        await other.close();
    });

    test('a folder dropped on the page is walked, its images toned and the rest left out', async () => {
        const folder = path.join(scratch, 'dropped folder');
        mkdirSync(path.join(folder, 'deeper', 'deepest'), { recursive: true });
        writeFileSync(path.join(folder, 'rgb.png'), files['rgb.png']);
        writeFileSync(path.join(folder, 'deeper', 'bitmap.bmp'), files['bitmap.bmp']);
        writeFileSync(path.join(folder, 'deeper', 'deepest', 'rgba-every-alpha.png'), files['rgba-every-alpha.png']);
        writeFileSync(path.join(folder, 'deeper', 'notes.txt'), 'not an image\n');
        const other = await newPage();
        await other.evaluate(() => {
            const status = document.querySelector('#status');
            window.said = [];
            new MutationObserver(() => window.said.push(status.textContent))
                .observe(status, { childList: true, characterData: true, subtree: true });
        });
        // a drop as the browser itself makes one from the desktop's, a folder's path in it
        const devtools = await other.context().newCDPSession(other);
        const data = { items: [], files: [folder], dragOperationsMask: 1 };
        for (const type of ['dragEnter', 'dragOver', 'drop'])
            await devtools.send('Input.dispatchDragEvent', { type, x: 100, y: 100, data });
        await settled(3, other);
        assert.equal(await other.locator('#errors > li').count(), 0);
        assert.ok((await other.evaluate(() => window.said)).includes('3 files to tone (left out: 1 not an image).'));
        assert.deepEqual((await other.locator('#results strong').allTextContents()).sort(),
            ['bitmap.bmp', 'rgb.png', 'rgba-every-alpha.png']);
        for (const name of ['rgb.png', 'bitmap.bmp', 'rgba-every-alpha.png'])
            assertSamePixels(name, (await download(name, other)).bytes);
        await devtools.detach();
        await other.close();
    });

    test(`at ${Strength} % each download is rq-sep's at --strength ${Strength}, chosen so or changed to`, async () => {
        const chosen = pngs.slice(0, 4);
        const other = await newPage();
        await other.locator('#strength').fill(`${Strength}`);
        await other.setInputFiles('#files', chosen.map((name) => path.join(scratch, 'in', name)));
        await settled(chosen.length, other);
        for (const name of chosen)
            assertSamePixels(name, (await download(name, other)).bytes, `rq-sep-${Strength}`);
        await other.close();

        // toned at full strength, then toned again at the strength chosen after
        const again = await newPage();
        const rest = [...pngs.slice(4), 'bitmap.bmp'];
        await again.setInputFiles('#files', rest.map((name) => path.join(scratch, 'in', name)));
        await settled(rest.length, again);
        await again.locator('#strength').fill(`${Strength}`);
        await again.waitForFunction(() => document.querySelector('#download-all').getAttribute('aria-disabled') ===
            'false', null, { timeout: 30000 });
        for (const name of rest)
            assertSamePixels(name, (await download(name, again)).bytes, `rq-sep-${Strength}`);
        const [started] = await Promise.all([again.waitForEvent('download'), again.click('#download-all')]);
        const entries = unzip(readFileSync(await started.path()));
        for (const name of rest)
            assertSamePixels(name, entries.get(`${baseName(name)}-sepia.png`), `rq-sep-${Strength}`);
        await again.close();
    });

    test('the preview follows the strength as it moves, weighed as the download is', async () => {
        const other = await newPage();
        await other.setInputFiles('#files', [path.join(scratch, 'in', 'rgb.png')]);
        await settled(1, other);
        const shown = async (percent) => {
            await other.locator('#strength').evaluate((input, value) => {
                input.value = value;
                input.dispatchEvent(new Event('input', { bubbles: true }));
            }, percent);
            await other.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
            return other.evaluate(() => {
                const canvas = document.querySelector('#results canvas.after');
                return [...canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data];
            });
        };
        const original = await shown(0);
        const toned = await shown(100);
        const part = await shown(Strength);
        assert.equal(await other.locator('#strength-value').textContent(), `${Strength} %`);
        assert.notDeepEqual(toned, original);
        const weighed = original.map((o, i) => Math.floor((o * (100 - Strength) + toned[i] * Strength + 50) / 100));
        assert.deepEqual(part, weighed);
        // no toning yet: that waits until the strength is let go
        assert.match(await other.locator('#results a.download').textContent(), /^Download rgb-sepia\.png/);
        await other.close();
    });

    test('a hostile name gives its base name only, made safe, in the archive and as a download', async () => {
        const other = await newPage();
        const named = ['..\\..\\evil.png', '../up/evil.png', '.hidden.png', 'bell\u0007.png', 'C:\\temp\\x:y.png']
            .map((name) => [name, files['rgb.png']]);
        await handOver(other, 'drop', named);
        await settled(named.length, other);
        assert.equal((await download('..\\..\\evil.png', other)).name, 'evil-sepia.png');
        await other.waitForFunction(() => document.querySelector('#download-all').getAttribute('aria-disabled') ===
            'false');
        const [started] = await Promise.all([other.waitForEvent('download'), other.click('#download-all')]);
        const entries = unzip(readFileSync(await started.path()));
        assert.deepEqual([...entries.keys()].sort(),
            ['bell_-sepia.png', 'evil-sepia (2).png', 'evil-sepia.png', 'hidden-sepia.png', 'x_y-sepia.png']);
        for (const bytes of entries.values())
            assertSamePixels('rgb.png', bytes);
        await other.close();
    });

    test('axe-core finds nothing serious or critical, and every slider is named by its file', async () => {
        await page.evaluate(axeSource);
        const { violations } = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
        const serious = violations.filter((v) => ['serious', 'critical'].includes(v.impact));
        assert.deepEqual(serious.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target).join(', ')})`), []);
        for (const name of pngs)
            assert.equal(await page.getByRole('slider', { name: `Original or toned: ${name}`, exact: true }).count(), 1,
                name);
        assert.equal(await page.getByRole('slider', { name: 'Strength', exact: true }).count(), 1);
        assert.equal(await page.getByRole('button', { name: /^Download all/ }).count(), 1);
    });

    test('the keyboard reaches every control, each showing its focus, and downloads all', async () => {
        const reached = new Set();
        await page.evaluate(() => document.activeElement?.blur());
        for (let i = 0; i < 40; ++i) {
            await page.keyboard.press('Tab');
            const focused = await page.evaluate(() => {
                const at = document.activeElement;
                const style = getComputedStyle(at);
                const visible = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
                const what = at.id || at.getAttribute('aria-label') || at.getAttribute('download') || at.tagName;
                return { what, visible };
            });
            if (focused.what === 'BODY') // past the last control, before the first again
                continue;
            assert.ok(focused.visible, `${focused.what} shows no focus`);
            reached.add(focused.what);
        }
        const wanted = ['files', 'folder', 'strength', 'download-all',
            ...pngs.map((name) => `Original or toned: ${name}`), ...pngs.map((name) => `${baseName(name)}-sepia.png`)];
        assert.deepEqual(wanted.filter((what) => !reached.has(what)), [], [...reached].join('\n'));
        assert.ok([...reached].some((what) => what === 'INPUT'), 'the format\'s radio buttons');
        await page.locator('#download-all').focus();
        const [started] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
        assert.equal(started.suggestedFilename(), 'sepia.zip');
    });

    test('"download all" is focusable while it waits, says so, and downloads nothing yet', async () => {
        const other = await newPage();
        await other.setInputFiles('#files', [path.join(scratch, 'in', 'rgb.png')]);
        await settled(1, other);
        // the strength changed, the download waits for the toning again; hold it back
        await other.evaluate(() => {
            const input = document.querySelector('#strength');
            input.value = 10;
            window.heldBack = [];
            const post = Worker.prototype.postMessage;
            Worker.prototype.postMessage = function held(...message) {
                window.heldBack.push(() => post.apply(this, message));
            };
            input.dispatchEvent(new Event('change', { bubbles: true }));
        });
        const button = other.locator('#download-all');
        assert.equal(await button.getAttribute('aria-disabled'), 'true');
        assert.match(await button.textContent(), /toning at 10 %/);
        await button.focus();
        assert.equal(await other.evaluate(() => document.activeElement.id), 'download-all');
        let downloaded = false;
        other.on('download', () => (downloaded = true));
        await other.keyboard.press('Enter');
        await button.click({ force: true }); // Playwright, too, takes it as disabled
        await other.waitForTimeout(500);
        assert.equal(downloaded, false);
        await other.evaluate(() => window.heldBack.forEach((send) => send()));
        await other.waitForFunction(() => document.querySelector('#download-all').getAttribute('aria-disabled') ===
            'false', null, { timeout: 30000 });
        await other.close();
    });

    test('JPEG downloads are JPEGs of the same size', async () => {
        const other = await newPage();
        await other.check('input[name="format"][value="jpeg"]');
        await other.setInputFiles('#files', [path.join(scratch, 'in', 'rgba-every-alpha.png')]);
        await settled(1, other);
        const { name, bytes } = await download('rgba-every-alpha.png', other);
        assert.equal(name, 'rgba-every-alpha-sepia.jpg');
        assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff]);
        // the frame header: height, then width
        const frame = bytes.indexOf(Buffer.from([0xff, 0xc0]));
        assert.ok(frame > 0, 'a baseline frame header');
        assert.deepEqual([bytes.readUInt16BE(frame + 5), bytes.readUInt16BE(frame + 7)], [17, 33]);
        // and a result toned as PNG gets its JPEG when the format changes
        await page.check('input[name="format"][value="jpeg"]');
        await page.waitForFunction(() => [...document.querySelectorAll('#results a.download')]
            .every((a) => a.download.endsWith('.jpg')) &&
            document.querySelector('#download-all').getAttribute('aria-disabled') === 'false', null,
        { timeout: 30000 });
        await page.check('input[name="format"][value="png"]');
        await other.close();
    });

    test('the page asked for nothing outside 127.0.0.1, and its worker\'s requests were seen', () => {
        assert.deepEqual(outside, []);
        const strays = requests.filter((url) => !url.startsWith(pages.address) && !/^(blob|data):/.test(url));
        assert.deepEqual(strays, []);
        assert.ok(requests.some((url) => url.endsWith('/rq_sep.wasm')), requests.join('\n'));
    });

    test('a page whose module is missing says so, and takes no files', async () => {
        const broken = path.join(scratch, 'site-without-wasm');
        cpSync(site, broken, { recursive: true });
        rmSync(path.join(broken, 'rq_sep.wasm'));
        const without = await serve(broken, scratch);
        try {
            const other = await context.newPage();
            await other.goto(without.address);
            const alert = other.locator('#unavailable');
            await alert.waitFor({ state: 'visible', timeout: 15000 });
            assert.match(await alert.textContent(), /cannot tone images here: .*rq_sep\.wasm did not load/);
            assert.equal(await other.locator('#files').isDisabled(), true);
            await other.close();
        } finally {
            without.stop();
        }
    });

    test('a browser without WebAssembly is told so on the page', async () => {
        const plain = await chromium.launch({ executablePath: chromiumPath,
            args: [...ChromiumFlags, '--js-flags=--jitless'] }); // V8 without its compilers has no WebAssembly
        try {
            const other = await plain.newPage();
            await other.goto(pages.address);
            assert.equal(await other.evaluate(() => typeof WebAssembly), 'undefined');
            const alert = other.locator('#unavailable');
            await alert.waitFor({ state: 'visible', timeout: 15000 });
            assert.match(await alert.textContent(), /no WebAssembly/);
            assert.equal(await other.locator('#files').isDisabled(), true);
        } finally {
            await plain.close();
        }
    });
});

describe('the page offline, in headless Chromium', () => {
    let scratch;
    let browser;
    const { files } = fixtures();

    before(async () => {
        scratch = mkdtempSync(path.join(os.tmpdir(), 'rq-sep-web-offline-'));
        writeFileSync(path.join(scratch, 'rgb.png'), files['rgb.png']);
        const made = spawnSync(program, ['-q', '-o', path.join(scratch, 'rq-sep'), '--format', 'png',
            path.join(scratch, 'rgb.png')], { encoding: 'utf8' });
        assert.equal(made.status, 0, `rq-sep failed: ${made.stderr}`);
        browser = await chromium.launch({ executablePath: chromiumPath, args: ChromiumFlags });
    });

    after(async () => {
        await browser?.close();
        if (scratch)
            rmSync(scratch, { recursive: true, force: true });
    });

    // A copy of the site, served: its service worker is its own, on an origin of its own.
    async function servedCopy(name) {
        const copy = path.join(scratch, name);
        cpSync(site, copy, { recursive: true });
        return { copy, ...(await serve(copy, scratch)) };
    }

    // Loaded, and kept by the page's service worker, which answers its requests from now on.
    async function loadedAndKept(page, address) {
        await page.goto(address);
        await page.locator('#offline').waitFor({ state: 'visible', timeout: 15000 });
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15000 });
    }

    async function toned(page) {
        await page.locator('#title').filter({ hasText: 'セピア' }).waitFor({ timeout: 15000 });
        await page.setInputFiles('#files', [path.join(scratch, 'rgb.png')]);
        await page.locator('#results a[download]').waitFor({ timeout: 30000 });
        const [started] = await Promise.all([page.waitForEvent('download'), page.click('#results a[download]')]);
        return readPng(readFileSync(await started.path()));
    }

    test('loaded once, the page loads again and tones with the network cut', async () => {
        const served = await servedCopy('site');
        const context = await browser.newContext({ acceptDownloads: true });
        try {
            const page = await context.newPage();
            await loadedAndKept(page, served.address);
            await context.setOffline(true);
            served.stop(); // and the server gone too
            await page.reload();
            const reached = await page.evaluate(() => fetch(`not-kept-${Math.random()}`).then(() => true, () => false));
            assert.equal(reached, false, 'the network is cut');
            const got = await toned(page);
            const reference = readPng(readFileSync(path.join(scratch, 'rq-sep', 'rgb.png')));
            assert.deepEqual([got.width, got.height], [reference.width, reference.height]);
            assert.ok(Buffer.compare(Buffer.from(got.pixels), Buffer.from(reference.pixels)) === 0,
                'the download offline is rq-sep\'s');
        } finally {
            await context.close();
            served.stop();
        }
    });

    test('a new build takes over on the next visit online, and stays offline', async () => {
        const served = await servedCopy('site-rebuilt');
        const context = await browser.newContext({ acceptDownloads: true });
        const caches = (page) => page.evaluate(() => caches.keys());
        try {
            const page = await context.newPage();
            await loadedAndKept(page, served.address);
            const [first] = await caches(page);
            // the next build: a page that says something new, and its worker written again by the build's script
            const index = path.join(served.copy, 'index.html');
            writeFileSync(index, readFileSync(index, 'utf8').replace('nothing is uploaded', 'nothing is uploaded, ever'));
            const written = spawnSync(cmake, [`-DSITE=${served.copy}`,
                `-DFILES=${readFileSync(path.join(served.copy, 'service-worker.js'), 'utf8')
                    .match(/^const Files = \[(.*)\];$/m)[1].split(', ').slice(1).map((f) => f.slice(1, -1)).join(',')}`,
                `-DTEMPLATE=${path.join(webSource, 'service-worker.js.in')}`, '-P',
                path.join(webSource, 'service_worker.cmake')], { encoding: 'utf8' });
            assert.equal(written.status, 0, written.stderr);
            await page.reload(); // the visit on which the browser finds the new worker
            for (let waited = 0; (await caches(page)).includes(first); waited += 100) {
                assert.ok(waited < 30000, `the old build's cache is dropped: ${JSON.stringify(await page.evaluate(
                    async () => {
                        const r = await navigator.serviceWorker.getRegistration();
                        return [await caches.keys(), ...['installing', 'waiting', 'active']
                            .map((k) => r[k] && `${k} ${r[k].state}`)];
                    }))}`);
                await page.waitForTimeout(100);
            }
            assert.equal((await caches(page)).length, 1);
            await context.setOffline(true);
            await page.reload();
            assert.match(await page.locator('.subtitle').textContent(), /nothing is uploaded, ever/);
            await toned(page);
        } finally {
            await context.close();
            served.stop();
        }
    });

    test('the manifest names the page as an app, with an icon it serves', async () => {
        const served = await servedCopy('site-manifest');
        const context = await browser.newContext();
        try {
            const page = await context.newPage();
            await page.goto(served.address);
            const href = await page.locator('link[rel="manifest"]').getAttribute('href');
            const manifest = await (await page.request.get(new URL(href, served.address).href)).json();
            assert.equal(manifest.display, 'standalone');
            assert.equal(manifest.start_url, './');
            assert.ok(manifest.name && manifest.short_name);
            for (const icon of manifest.icons) {
                const response = await page.request.get(new URL(icon.src, served.address).href);
                assert.equal(response.status(), 200, icon.src);
                assert.equal(response.headers()['content-type'], icon.type);
            }
            const devtools = await context.newCDPSession(page);
            const { errors } = await devtools.send('Page.getAppManifest');
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
            served.stop();
        }
    });
});
