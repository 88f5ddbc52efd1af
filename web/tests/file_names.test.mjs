// The names the page writes (web/file_names.js): a file's name is text from
// outside, and what the page makes of it must stay one name in one folder
// whatever extracts the archive, Windows' tools included.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { tonedName, uniqueNames } from '../file_names.js';

test('a toned file is named for the base name of the original, made safe', () => {
    const cases = [
        ['holiday.jpg', 'png', 'holiday-sepia.png'],
        ['holiday.jpg', 'jpg', 'holiday-sepia.jpg'],
        ['archive.tar.png', 'png', 'archive.tar-sepia.png'],
        ['no extension', 'png', 'no extension-sepia.png'],
        // a path in a name, with either separator, keeps its last part only
        ['..\\..\\evil.png', 'png', 'evil-sepia.png'],
        ['../../etc/evil.png', 'png', 'evil-sepia.png'],
        ['C:\\Users\\me\\evil.png', 'png', 'evil-sepia.png'],
        ['folder/', 'png', 'image-sepia.png'],
        // no hidden file, and nothing that Windows drops at the end
        ['.hidden.png', 'png', 'hidden-sepia.png'],
        ['...png', 'png', 'image-sepia.png'],
        ['..', 'png', 'image-sepia.png'],
        ['  spaced .png', 'png', 'spaced-sepia.png'],
        ['ends in a dot..png', 'png', 'ends in a dot-sepia.png'],
        // control characters and what Windows refuses become "_"
        ['bell\u0007and\nnewline\u007f.png', 'png', 'bell_and_newline_-sepia.png'],
        ['c\u0085one.png', 'png', 'c_one-sepia.png'],
        ['a<b>c:d"e|f?g*h.png', 'png', 'a_b_c_d_e_f_g_h-sepia.png'],
        ['', 'png', 'image-sepia.png'],
        // what is not ASCII is kept
        ['セピア 写真.png', 'png', 'セピア 写真-sepia.png'],
    ];
    for (const [original, extension, expected] of cases)
        assert.equal(tonedName(original, extension), expected, JSON.stringify(original));
});

test('names in one archive differ, however case is folded, numbered in order', () => {
    const names = ['a-sepia.png', 'A-sepia.png', 'b-sepia.png', 'a-sepia.png', 'a-sepia (2).png'];
    const entries = names.map((name, i) => ({ name, blob: i }));
    assert.deepEqual(uniqueNames(entries), [
        { name: 'a-sepia.png', blob: 0 },
        { name: 'A-sepia (2).png', blob: 1 },
        { name: 'b-sepia.png', blob: 2 },
        { name: 'a-sepia (3).png', blob: 3 },
        { name: 'a-sepia (2) (2).png', blob: 4 },
    ]);
});
