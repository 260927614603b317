import { describe, expect, it } from 'vitest'
import { RowRanges } from './rowRanges'
import { packAnswer, unpackAnswer } from '../../framework/packedAnswer'
import type { SideBySideRow } from '../records'
import {
  changeCounts, clickSelection, clickSelects, folding, hiddenLineCount, newlineNotices, nextShownRow, rangeSelection,
  rowTint, sameRows, selectionPositions, shownColumns, wrappedRowEstimates, longestLine, columnText, lineNumberDigits,
} from './diffRows'

const row = (kind: SideBySideRow['kind'], l: number | null, r: number | null, text = 'x'): SideBySideRow => ({
  kind, leftNumber: l, rightNumber: r, left: l === null ? null : text, right: r === null ? null : text,
})

describe('columns and counts', () => {
  const added = [row('added', null, 1), row('added', null, 2)]
  const removed = [row('removed', 1, null)]
  const mixed = [row('unchanged', 1, 1), row('changed', 2, 2), row('added', null, 3), row('removed', 3, null)]
  it.each([
    ['all added, diff view', added, 'diff', ['right']],
    ['all removed, diff view', removed, 'diff', ['left']],
    ['mixed, diff view', mixed, 'diff', ['left', 'right']],
    ['no rows', [], 'diff', ['left', 'right']],
    ['mixed, file view', mixed, 'file', ['right']],
    ['deleted file, file view', removed, 'file', ['left']],
  ] as const)('%s', (_n, rows, view, columns) => {
    expect(shownColumns(rows, view)).toEqual(columns)
  })

  it.each([
    [added, { added: 2, removed: 0 }],
    [[row('changed', 1, 1), row('changed', 2, 2)], { added: 2, removed: 2 }],
    [mixed, { added: 2, removed: 2 }],
  ])('counts %#', (rows, counts) => expect(changeCounts(rows)).toEqual(counts))

  it.each([
    ['unchanged', 'left', ''], ['changed', 'left', 'tint-removed'], ['changed', 'right', 'tint-added'],
    ['added', 'right', 'tint-added'], ['added', 'left', 'tint-absent'],
    ['removed', 'left', 'tint-removed'], ['removed', 'right', 'tint-absent'],
  ] as const)('%s on the %s is tinted %s', (kind, side, tint) => expect(rowTint(kind, side)).toBe(tint))
})

describe('line number width', () => {
  const numbered = (count: number, make: (i: number) => SideBySideRow) => Array.from({ length: count }, (_, i) => make(i))
  it.each([
    ['no rows', [], 1],
    ['a short file', [row('unchanged', 1, 1), row('changed', 2, 2)], 1],
    ['six digits', numbered(100_002, (i) => row('unchanged', i + 1, i + 1)), 6],
    // the old side's 100 lines come before the new side's 20 added ones
    ['the highest number above the last rows', [
      ...numbered(100, (i) => row('removed', i + 1, null)), ...numbered(20, (i) => row('added', null, i + 1)),
    ], 3],
  ] as const)('%s', (_n, rows, digits) => expect(lineNumberDigits(rows)).toBe(digits))
})

describe('folding', () => {
  const rows = Array.from({ length: 130 }, (_, i) => row(i === 50 ? 'changed' : 'unchanged', i + 1, i + 1))
  const collapsed: [number, number][] = [[0, 40], [120, 130]]

  it('hides collapsed runs behind a seam before their end and a trailing seam', () => {
    const f = folding(rows, collapsed, 'diff', true, new Set(), 'right')
    expect(f.hidden.size).toBe(50)
    expect(f.hidden.has(0) && f.hidden.has(39) && f.hidden.has(120) && f.hidden.has(129)).toBe(true)
    expect([...f.seamsBefore]).toEqual([40])
    expect(f.trailingSeam).toBe(true)
    expect(f.seams.get(40)).toEqual([0, 40])
    expect(f.seams.get(130)).toEqual([120, 130])
    expect(hiddenLineCount(collapsed)).toBe(50)
  })

  it('shows an expanded run and drops its seam', () => {
    const f = folding(rows, collapsed, 'diff', true, new Set([0]), 'right')
    expect(f.hidden.has(0)).toBe(false)
    expect(f.seamsBefore.size).toBe(0)
    expect(f.trailingSeam).toBe(true)
  })

  it.each([
    ['compress off', 'diff', false],
    ['file view', 'file', true],
  ] as const)('%s folds nothing', (_n, view, compress) => {
    const f = folding(rows, collapsed, view, compress, new Set(), 'right')
    expect(f.seamsBefore.size + (f.trailingSeam ? 1 : 0)).toBe(0)
    expect(f.hidden.size).toBe(0)
  })

  it('file view hides rows the shown side lacks', () => {
    const f = folding([row('removed', 1, null), row('unchanged', 2, 1)], [], 'file', true, new Set(), 'right')
    expect([...f.hidden]).toEqual([0])
  })
})

describe('selection', () => {
  const rows = [
    row('unchanged', 1, 1), row('unchanged', 2, 2), row('unchanged', 3, 3), row('changed', 4, 4), row('removed', 5, null),
    row('unchanged', 6, 5), row('unchanged', 7, 6), row('added', null, 7), row('changed', 8, 8), row('changed', 9, 9),
    row('changed', 12, 14), row('added', null, 15),
  ]

  it('shift-click adds every changed row between anchor and click, skipping unchanged ones', () => {
    expect(clickSelection(rows, [3], 3, 9, true)).toEqual([3, 4, 7, 8, 9])
    expect(clickSelection(rows, [], 9, 3, true)).toEqual([9, 8, 7, 4, 3])
  })

  it('a plain click toggles', () => {
    expect(clickSelection(rows, [3, 4], 4, 4, false)).toEqual([3])
    expect(clickSelection(rows, [3], 3, 7, false)).toEqual([3, 7])
  })

  it.each([
    [[10], [11], [13]],
    [[11], [], [14]],
    [[4], [4], []],
    [[10, 11, 4], [11, 4], [13, 14]],
  ])('rows %j give old %j and new %j', (selection, oldLines, newLines) => {
    expect(selectionPositions(rows, selection)).toEqual({ oldLines, newLines })
  })
})

describe('wrapped row estimates', () => {
  it('estimates rows longer than one visual line', () => {
    const rows = [row('unchanged', 1, 1, 'a'.repeat(100)), row('unchanged', 2, 2, 'short'), row('changed', 3, 3, 'b'.repeat(201))]
    // (1256 / 2 - 56) / 7 = 81 characters per line
    expect(wrappedRowEstimates(rows, 1256, 2, 7, 18)).toEqual(new Map([[0, 36], [2, 54]]))
    // a very narrow pane still fits 8 characters
    expect(wrappedRowEstimates([row('unchanged', 1, 1, 'c'.repeat(17))], 10, 1, 7, 18)).toEqual(new Map([[0, 54]]))
  })
})

describe('final newline notices', () => {
  const same = [row('unchanged', 1, 1), row('unchanged', 2, 2)]
  const lastChanged = [row('unchanged', 1, 1), row('changed', 2, 2)]
  const added = [row('added', null, 1)]
  const none = 'No newline at end of file'
  it.each([
    ['removed from the new side', same, ['left', 'right'], { left: false, right: true }, { left: '', right: none }],
    ['added to the new side', same, ['left', 'right'], { left: true, right: false }, { left: none, right: '' }],
    ['missing on both, last line the same', same, ['left', 'right'], { left: true, right: true }, {}],
    ['missing on both, last line changed', lastChanged, ['left', 'right'], { left: true, right: true }, { left: none, right: none }],
    ['both end with a newline', same, ['left', 'right'], { left: false, right: false }, {}],
    ['file view, shown side lacks it', same, ['right'], { left: false, right: true }, { right: none }],
    ['file view, hidden side lacks it', same, ['right'], { left: true, right: false }, { right: `${none} in the old version` }],
    ['new file without a newline', added, ['right'], { left: false, right: true }, { right: none }],
  ] as const)('%s', (_name, rows, columns, lacks, notices) => {
    expect(newlineNotices(rows, columns, lacks)).toEqual(notices)
  })
})

describe('picking rows with the mouse and the keyboard', () => {
  const changed = row('changed', 1, 1)
  const unchanged = row('unchanged', 1, 1)
  it.each([
    ['a plain click picks', changed, false, false, false, true],
    ['a plain click that ends a text selection does not', changed, false, false, true, false],
    ['a Shift-click picks even with text selected', changed, false, true, true, true],
    ['an unchanged row never', unchanged, false, true, false, false],
    ['a read-only pane never', changed, true, true, false, false],
  ] as const)('%s', (_n, r, readOnly, shift, textSelected, picks) => {
    expect(clickSelects(r, readOnly, shift, textSelected)).toBe(picks)
  })

  // rows 0-9, 5 and 6 unchanged
  const rows = Array.from({ length: 10 }, (_, i) => row(i === 5 || i === 6 ? 'unchanged' : 'changed', i + 1, i + 1))
  it.each([
    ['down from 3 to 9 skips unchanged rows', [], 3, 9, [3, 4, 7, 8, 9]],
    ['up from 8 to 2 keeps the direction', [], 8, 2, [8, 7, 4, 3, 2]],
    ['a range keeps what was picked before it', [0], 3, 4, [0, 3, 4]],
    ['shrinking back to the anchor leaves it alone', [], 3, 3, [3]],
    ['a range over unchanged rows only adds nothing', [1], 5, 6, [1]],
  ] as const)('%s', (_n, before, anchor, cursor, expected) => {
    expect(rangeSelection(rows, before, anchor, cursor)).toEqual(expected)
  })

  it.each([
    ['down over hidden rows', 10, [3, 4], 2, 1, 5],
    ['up over hidden rows', 10, [3, 4], 5, -1, 2],
    ['nothing below the last row', 10, [], 9, 1, 9],
    ['everything above hidden', 10, [0, 1], 2, -1, 2],
    ['from before the first row', 10, [0], -1, 1, 1],
    ['nothing shown below, only hidden rows', 10, [8, 9], 7, 1, 7],
  ] as const)('next shown row: %s', (_n, count, hidden, from, step, expected) => {
    expect(nextShownRow(count, RowRanges.of(hidden.map((i) => [i, i + 1] as const)), from, step)).toBe(expected)
  })
})

describe('same rows', () => {
  const base = [row('unchanged', 1, 1), { ...row('changed', 2, 2), rightSegments: [{ text: 'x', isEmphasized: true }] }]
  it.each([
    ['a copy', base.map((r) => ({ ...r })), true],
    ['one row fewer', base.slice(1), false],
    ['another kind', [row('unchanged', 1, 1), row('removed', 2, null)], false],
    ['another changed word', [base[0], { ...base[1], rightSegments: [{ text: 'x', isEmphasized: false }] }], false],
    ['segments missing on one side', [base[0], { ...base[1], rightSegments: null }], false],
  ] as const)('%s', (_n, other, same) => {
    expect(sameRows(base, other as SideBySideRow[])).toBe(same)
  })
})

describe('rows read from a packed answer', () => {
  // what the pane works out over every row comes from the packed columns: it must match the
  // same work done row by row
  const plain: SideBySideRow[] = [
    row('unchanged', 1, 1), { ...row('changed', 2, 2), left: 'a much longer old line here', right: 'new' },
    row('removed', 3, null), row('added', null, 3), { ...row('added', null, 4), right: '' }, row('unchanged', 4, 5),
  ]
  const only = (kind: 'added' | 'removed'): SideBySideRow[] => [row(kind, kind === 'removed' ? 1 : null, kind === 'added' ? 1 : null)]
  it.each([
    ['both sides', plain],
    ['a new file', only('added')],
    ['a deleted file', only('removed')],
    ['no rows', [] as SideBySideRow[]],
  ])('%s', (_n, rows) => {
    const answer = { rows: structuredClone(rows) }
    const packed = unpackAnswer(structuredClone(answer, { transfer: packAnswer(answer) })).rows as unknown as SideBySideRow[]
    for (const view of ['diff', 'file'] as const) expect(shownColumns(packed, view)).toEqual(shownColumns(rows, view))
    expect(changeCounts(packed)).toEqual(changeCounts(rows))
    expect(longestLine(packed)).toBe(longestLine(rows))
    expect(wrappedRowEstimates(packed, 300, 2, 7, 18)).toEqual(wrappedRowEstimates(rows, 300, 2, 7, 18))
    for (const side of ['left', 'right'] as const) {
      const a = columnText(packed, side)
      const b = columnText(rows, side)
      expect({ ...a, text: String(a.text), positions: [...a.positions] }).toEqual({ ...b, text: String(b.text), positions: [...b.positions] })
      expect([...folding(packed, [], 'file', true, new Set(), side).hidden]).toEqual([...folding(rows, [], 'file', true, new Set(), side).hidden])
    }
  })
})
