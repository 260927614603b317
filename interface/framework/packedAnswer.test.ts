import { describe, expect, it } from 'vitest'
import { eachStatus, lazyList, packAnswer, packStatusList, unpackAnswer } from './packedAnswer'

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

  it('reads back every field of a list of file statuses, and leaves other lists alone', () => {
    const statuses = [
      { path: 'src/a.ts', originalPath: null, indexChange: 'added', worktreeChange: 'unmodified', conflict: null },
      { path: 'new name \u00e9\u{1F600}.txt', originalPath: 'old name.txt', indexChange: 'renamed', worktreeChange: 'modified', conflict: null },
      { path: 'both.txt', originalPath: null, indexChange: 'unmerged', worktreeChange: 'unmerged', conflict: 'deletedByThem' },
      { path: '', originalPath: '', indexChange: 'copied', worktreeChange: 'untracked', conflict: 'bothModified' },
    ]
    const packed = packStatusList(structuredClone(statuses))!
    const back = unpackAnswer(structuredClone(packed.packed, { transfer: packed.transfer })) as unknown as typeof statuses
    expect(back.length).toBe(4)
    expect(back[1].path).toBe('new name \u00e9\u{1F600}.txt')
    expect(JSON.parse(JSON.stringify(back))).toEqual(statuses)
    expect(packStatusList([])).toBeNull()
    expect(packStatusList([{ path: 'a' }])).toBeNull()
    expect(packStatusList({ path: 'a', indexChange: 'added', worktreeChange: 'added' })).toBeNull()
  })

  it('packs a snapshot\'s statuses, and walks a packed list as a plain one, stopping when asked', () => {
    const statuses = [
      { path: 'a.txt', originalPath: null, indexChange: 'modified', worktreeChange: 'unmodified', conflict: null },
      { path: 'b \u00e9.txt', originalPath: 'old.txt', indexChange: 'renamed', worktreeChange: 'modified', conflict: null },
      { path: 'c.txt', originalPath: null, indexChange: 'unmerged', worktreeChange: 'unmerged', conflict: 'bothAdded' },
    ]
    const snapshot = { root: '/r', branch: 'main', statuses: structuredClone(statuses), stashCount: 2 }
    const transfer = packAnswer(snapshot)
    expect(transfer.length).toBeGreaterThan(0)
    const back = unpackAnswer(structuredClone(snapshot, { transfer })) as unknown as typeof snapshot
    expect({ ...back, statuses: JSON.parse(JSON.stringify(back.statuses)) }).toEqual({ root: '/r', branch: 'main', statuses, stashCount: 2 })
    const walk = (list: typeof statuses, stopAt = -1) => {
      const seen: string[] = []
      eachStatus(list, (s, i) => {
        seen.push(`${i} ${s.path} ${s.originalPath} ${s.indexChange} ${s.worktreeChange} ${s.conflict}`)
        return i === stopAt
      })
      return seen
    }
    expect(walk(back.statuses)).toEqual(walk(statuses))
    expect(walk(back.statuses, 1)).toEqual(walk(statuses).slice(0, 2))
    expect(walk([])).toEqual([])
  })

  it('makes list items only when read, and behaves as an array to every reader', () => {
    let made = 0
    const list = lazyList(5, (i) => {
      made++
      return { i }
    })
    const plain = Array.from({ length: 5 }, (_, i) => ({ i }))
    expect(made).toBe(0)
    expect(list.length).toBe(5)
    expect(list[3]).toEqual({ i: 3 })
    expect(list[3]).toBe(list[3])
    expect(made).toBe(1)
    expect(list[5]).toBeUndefined()
    expect(list[-1 as number]).toBeUndefined()
    expect(Array.isArray(list)).toBe(true)
    expect(list.map((x) => x.i)).toEqual([0, 1, 2, 3, 4])
    expect([...list]).toEqual(plain)
    expect(list.slice(1, 3)).toEqual(plain.slice(1, 3))
    expect(list.filter((x) => x.i % 2 === 0).length).toBe(3)
    expect(list.some((x) => x.i === 4) && list.every((x) => x.i < 5)).toBe(true)
    expect(list.indexOf(list[2])).toBe(2)
    expect(Object.keys(list)).toEqual(['0', '1', '2', '3', '4'])
    expect(2 in list && !(5 in list)).toBe(true)
    expect(JSON.parse(JSON.stringify(list))).toEqual(plain)
    expect({ ...list }[4]).toEqual({ i: 4 })
    expect(made).toBe(5)
  })
})
