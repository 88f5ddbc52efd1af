/*
 * The names the page gives what it writes, for a download and for an entry
 * of the ZIP archive alike. A file's name comes from outside (a folder, the
 * clipboard, another program's drag), so it is taken as text, never as a
 * path: an extractor that reads "/" or "\" as a separator, or a leading dot
 * as hidden, must find nothing of the kind.
 */

// Control characters, and what Windows refuses in a name.
const Unsafe = /[\u0000-\u001f\u007f-\u009f<>:"|?*]/g;

/* "holiday.jpg" gives "holiday-sepia.png" for extension "png": the base
 * name only, its unsafe characters replaced, no dot or space to start or
 * end it (Windows drops the last), "image" when nothing is left. */
export function tonedName(original, extension) {
    const base = original.slice(Math.max(original.lastIndexOf('/'), original.lastIndexOf('\\')) + 1);
    const dot = base.lastIndexOf('.');
    const stem = (dot > 0 ? base.slice(0, dot) : base).replace(Unsafe, '_').replace(/^[\s.]+|[\s.]+$/g, '');
    return `${stem || 'image'}-sepia.${extension}`;
}

/* Entries [{ name, ... }] with names that differ however an extractor
 * folds case: the second "a-sepia.png" becomes "a-sepia (2).png". */
export function uniqueNames(entries) {
    const seen = new Set();
    return entries.map((entry) => {
        const { name } = entry;
        const dot = name.lastIndexOf('.');
        let unique = name;
        for (let n = 2; seen.has(unique.toLowerCase()); ++n)
            unique = `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
        seen.add(unique.toLowerCase());
        return { ...entry, name: unique };
    });
}
