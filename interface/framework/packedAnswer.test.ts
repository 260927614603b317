import { describe, expect, it } from 'vitest'
import { packAnswer, unpackAnswer } from './packedAnswer'

const rows = [
  { kind: 'unchanged', left: 'same', right: 'same', leftNumber: 1, rightNumber: 1 },
  {
    kind: 'changed', left: 'let a = 1', right: 'let b = 2', leftNumber: 2, rightNumber: 2,
    leftSegments: [{ text: 'let ', isEmphasized: false }, { text: 'a', isEmphasized: true }, { text: ' = ', isEmphasized: false }, { text: '1', isEmphasized: true }],
    rightSegments: [{ text: 'let ', isEmphasized: false }, { text: 'b', isEmphasized: true }, { text: ' = ', isEmphasized: false }, { text: '2', isEmphasized: true }],
  },
  { kind: 'added', left: null, right: '', leftNumber: null, rightNumber: 3, leftSegments: null, rightSegments: [] },
  { kind: 'removed', left: 'gone \u00e9\u{1F600}', right: null, leftNumber: 3, rightNumber: null },
  // astral characters at the ends of a line, a lone surrogate, an empty line on each side
  { kind: 'changed', left: '\u{1F600}', right: '\uD83D', leftNumber: 4, rightNumber: 4 },
  { kind: 'changed', left: '', right: '\u{1F600}x\u{1F600}', leftNumber: 5, rightNumber: 5 },
  { kind: 'unchanged', left: '\uDE00', right: '', leftNumber: 6, rightNumber: 6 },
]

const lines = [
  { text: 'a', lineNumber: 1, chunkIndex: 0, isFiller: false },
  { text: '', lineNumber: null, chunkIndex: 1, isFiller: true },
  { text: 'ü', lineNumber: 2, chunkIndex: 1, isFiller: false },
  { text: '\u{1F600}', lineNumber: 3, chunkIndex: 1, isFiller: false },
  { text: '', lineNumber: 4, chunkIndex: 1, isFiller: false },
  { text: '\uD800\u{1F600}', lineNumber: null, chunkIndex: 2, isFiller: true },
  { text: '\uDC00', lineNumber: 5, chunkIndex: 2, isFiller: false },
]

describe('answers packed into columns', () => {
  it('reads back every field of every diff row, and the changed words', () => {
    const answer = { path: 'x.ts', rows: structuredClone(rows), collapsed: [[0, 1]], isBinary: false }
    const transfer = packAnswer(answer)
    expect(transfer.length).toBeGreaterThan(0)
    const back = unpackAnswer(structuredClone(answer, { transfer })) as unknown as { rows: typeof rows; collapsed: number[][] }
    expect(back.collapsed).toEqual([[0, 1]])
    expect(back.rows.map((r) => ({ kind: r.kind, left: r.left, right: r.right, leftNumber: r.leftNumber, rightNumber: r.rightNumber })))
      .toEqual(rows.map((r) => ({ kind: r.kind, left: r.left, right: r.right, leftNumber: r.leftNumber, rightNumber: r.rightNumber })))
    const marked = (segments: { text: string; isEmphasized: boolean }[] | null | undefined) =>
      segments?.filter((s) => s.isEmphasized).map((s) => s.text) ?? null
    expect(back.rows.map((r) => marked(r.leftSegments))).toEqual([null, ['a', '1'], null, null, null, null, null])
    expect(back.rows.map((r) => marked(r.rightSegments))).toEqual([null, ['b', '2'], [], null, null, null, null])
    // the segments of a side still spell its text
    expect(back.rows[1].rightSegments!.map((s) => s.text).join('')).toBe('let b = 2')
  })

  it('reads back the three panes of a merge view and leaves other answers alone', () => {
    const view = { path: 'm.txt', chunks: [], layout: { ours: structuredClone(lines), result: structuredClone(lines), theirs: [], chunkStarts: [0], chunkHeights: [3] } }
    const transfer = packAnswer(view)
    const back = unpackAnswer(structuredClone(view, { transfer })) as unknown as { layout: Record<string, typeof lines> }
    for (const pane of ['ours', 'result']) {
      expect(back.layout[pane].map((l) => ({ ...JSON.parse(JSON.stringify(l)) }))).toEqual(lines)
    }
    expect(back.layout.theirs).toEqual([])
    const plain = { files: [{ path: 'a' }] }
    expect(packAnswer(plain)).toEqual([])
    expect(unpackAnswer(plain)).toEqual({ files: [{ path: 'a' }] })
  })
})
