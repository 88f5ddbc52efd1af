/*
 * Files as a person hands them to the page besides choosing them: pasted
 * (Ctrl+V, or the browser's Paste), or dropped anywhere on the page, folders
 * walked to their last file. Of what a folder holds, only images are taken:
 * a photo folder's sidecars and thumbnail databases are not the person's
 * choice. What is dropped is never opened by the browser instead.
 */

// Images that a folder walk may find with no type (the browser guesses types from names).
const ImageName = /\.(png|jpe?g|jfif|webp|gif|bmp|avif|ico|tiff?)$/i;

export function isImage(file) {
    return file.type ? file.type.startsWith('image/') : ImageName.test(file.name);
}

function promised(call) {
    return new Promise((resolve, reject) => call(resolve, reject));
}

/* Adds to found every file under entry (a FileSystemEntry), a folder's in
 * name order, counting in skipped what is not an image or not readable. */
async function walk(entry, found, counts, inFolder) {
    try {
        if (entry.isFile) {
            const file = await promised((resolve, reject) => entry.file(resolve, reject));
            if (!inFolder || isImage(file))
                found.push(file);
            else
                ++counts.skipped;
            return;
        }
        const reader = entry.createReader();
        const children = [];
        // a reader gives a folder's entries in batches, then an empty one
        for (let batch; (batch = await promised((resolve, reject) => reader.readEntries(resolve, reject))).length;)
            children.push(...batch);
        children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name));
        for (const child of children)
            await walk(child, found, counts, true);
    } catch {
        ++counts.unreadable;
    }
}

/* The files of a drop, folders walked: { files, skipped, unreadable }. A
 * DataTransfer's items are only there while its event is dispatched, so
 * they are all taken before the first wait. */
async function dropped(transfer) {
    const entries = [...(transfer.items || [])].filter((item) => item.kind === 'file')
        .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
    const files = [...(transfer.files || [])];
    const counts = { skipped: 0, unreadable: 0 };
    if (entries.length === 0 || entries.includes(null))
        return { files, ...counts };
    const found = [];
    for (const entry of entries)
        await walk(entry, found, counts, false);
    return { files: found, ...counts };
}

/* Calls take({ files, skipped, unreadable }) with what is pasted on
 * document or dropped on it; dragging marks the body with the class
 * "dragging". */
export function watchForFiles(document, take) {
    document.addEventListener('paste', (event) => {
        const files = [...(event.clipboardData?.files || [])];
        if (files.length === 0)
            return;
        event.preventDefault();
        take({ files, skipped: 0, unreadable: 0 });
    });

    let dragDepth = 0;
    const dragging = (on) => document.body.classList.toggle('dragging', on);
    document.addEventListener('dragenter', (event) => {
        event.preventDefault();
        if (++dragDepth === 1)
            dragging(true);
    });
    document.addEventListener('dragleave', () => {
        if (--dragDepth <= 0) {
            dragDepth = 0;
            dragging(false);
        }
    });
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        dragDepth = 0;
        dragging(false);
        if (event.dataTransfer)
            dropped(event.dataTransfer).then(take);
    });
}
