/*
 * "Download all": the results in one ZIP archive, stored as they are (PNG
 * and JPEG are compressed already), names in UTF-8 as they are given
 * (archive_names.js makes them safe).
 */

/* A Blob of the archive of entries [{ name, blob, crc }] (crc the
 * blob's CRC-32), dated when. The blobs are not read: the archive is
 * made of them. */
export function archive(entries, when = new Date()) {
    const time = (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1);
    const date = ((when.getFullYear() - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate();
    const encoder = new TextEncoder();
    const parts = [];
    const directory = [];
    let offset = 0;
    for (const { name, blob, crc } of entries) {
        const encodedName = encoder.encode(name);
        const fields = (header, extra) => {
            const view = new DataView(header.buffer);
            let at = 0;
            for (const [value, size] of extra)
                size === 2 ? view.setUint16((at += 2) - 2, value, true) : view.setUint32((at += 4) - 4, value, true);
            return header;
        };
        // version 2.0, UTF-8 names (bit 11), stored, time, date, CRC, sizes, name length, no extra field
        const common = [[20, 2], [0x0800, 2], [0, 2], [time, 2], [date, 2], [crc, 4], [blob.size, 4],
            [blob.size, 4], [encodedName.length, 2], [0, 2]];
        const local = fields(new Uint8Array(30), [[0x04034b50, 4], ...common]);
        // made by version 2.0, then as above, no comment, disk 0, no attributes, the local header's offset
        const central = fields(new Uint8Array(46), [[0x02014b50, 4], [20, 2], ...common, [0, 2], [0, 2], [0, 2],
            [0, 4], [offset, 4]]);
        parts.push(local, encodedName, blob);
        directory.push(central, encodedName);
        offset += 30 + encodedName.length + blob.size;
        if (offset > 0xffffffff)
            throw new Error('the results add up to more than a ZIP archive of 4 GiB holds; download them one by one');
    }
    if (entries.length > 0xffff)
        throw new Error('a ZIP archive holds at most 65,535 files; download them in smaller batches');
    const size = directory.reduce((sum, part) => sum + part.length, 0);
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, entries.length, true);
    view.setUint16(10, entries.length, true);
    view.setUint32(12, size, true);
    view.setUint32(16, offset, true);
    return new Blob([...parts, ...directory, end], { type: 'application/zip' });
}
