// File names and totals as the page shows them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileNameOf, twinNames } from '../../../web/names.js';
import { lengthText, totalsText, countText } from '../../../web/units.js';

const row = (start, end, nvr = 0, cam = 'Camera 1') =>
  ({ nvr, cam, start, end, file: 'Camera_1_' + start.slice(0, 10) + '_' + start.slice(11, 19).replaceAll(':', '-') + '.mp4' });

test('the name is the start of what is kept when the recording is cut', () => {
  const r = row('2024-03-05T00:00:00Z', '2024-03-05T00:10:00Z');
  const cases = [
    // [cut, from, to, name]
    [false, '2024-03-05T00:06', '2024-03-05T00:40', 'Camera_1_2024-03-05_00-00-00.mp4'],
    [true, '2024-03-05T00:06', '2024-03-05T00:40', 'Camera_1_2024-03-05_00-06-00.mp4'],
    [true, '2024-03-04T23:00', '2024-03-05T00:05', 'Camera_1_2024-03-05_00-00-00.mp4'],  // end cut only
    [true, '2024-03-04T23:00', '2024-03-05T01:00', 'Camera_1_2024-03-05_00-00-00.mp4'],  // whole
    [true, '2024-03-05T00:20', '2024-03-05T00:40', 'Camera_1_2024-03-05_00-00-00.mp4'],  // outside
    [true, '', '2024-03-05T00:40', 'Camera_1_2024-03-05_00-00-00.mp4'],                   // no interval
  ];
  for (const [cut, from, to, want] of cases) {
    assert.equal(fileNameOf(r, { cut, from, to }), want, `${cut} ${from} ${to}`);
  }
  // A second or less over the start is kept whole, and named after its own start.
  const late = row('2024-03-05T00:05:59Z', '2024-03-05T00:10:00Z');
  assert.equal(fileNameOf(late, { cut: true, from: '2024-03-05T00:06', to: '2024-03-05T01:00' }),
    'Camera_1_2024-03-05_00-05-59.mp4');
  // A name the program made some other way is shown as it is.
  assert.equal(fileNameOf({ ...r, file: 'x.mp4' }, { cut: true, from: '2024-03-05T00:06', to: '2024-03-05T01:00' }), 'x.mp4');
});

test('a camera name on two recorders carries the slot', () => {
  const rows = [row('2024-03-05T00:00:00Z', '2024-03-05T00:10:00Z', 0),
    row('2024-03-05T00:00:00Z', '2024-03-05T00:10:00Z', 1),
    { ...row('2024-03-05T00:00:00Z', '2024-03-05T00:10:00Z', 1, 'Curte'), file: 'Curte_2024-03-05_00-00-00.mp4' }];
  const twins = twinNames(rows);
  assert.deepEqual([...twins], ['Camera 1']);
  assert.deepEqual(rows.map(r => fileNameOf(r, { cut: false, twins })), [
    'Camera_1_NVR1_2024-03-05_00-00-00.mp4', 'Camera_1_NVR2_2024-03-05_00-00-00.mp4', 'Curte_2024-03-05_00-00-00.mp4']);
  assert.equal(twinNames(rows.slice(0, 1)).size, 0, 'one recorder: no slot');
});

test('lengths, totals and counts', () => {
  assert.deepEqual([45e3, 600e3, 610e3, 3900e3, 57600e3].map(lengthText),
    ['45 s', '10 min', '10 min 10 s', '1 h 5 min', '16 h 0 min']);
  const day = Array.from({ length: 96 }, (_, i) => {
    const a = new Date(Date.UTC(2024, 2, 5, 0, i * 15)).toISOString().slice(0, 19) + 'Z';
    const b = new Date(Date.UTC(2024, 2, 5, 0, i * 15 + 10)).toISOString().slice(0, 19) + 'Z';
    return { start: a, end: b, uri: 'rtsp://x/?starttime=a&size=' + 22369621 };
  });
  assert.equal(totalsText(day), '16 h 0 min, 2.0 GB');
  assert.equal(totalsText(day.map(r => ({ ...r, uri: 'rtsp://x/' }))), '16 h 0 min', 'no size given');
  assert.equal(totalsText([]), '');
  assert.deepEqual([0, 1, 2].map(n => countText(n, 'camera', 'camere')), ['0 camere', '1 camera', '2 camere']);
});
