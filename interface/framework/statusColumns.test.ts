import { describe, expect, it } from 'vitest'
import { eachStatus, heldNumberOf, packAnswer, statusSummaryOf, unpackAnswer } from './packedAnswer'

// What the backend writes for these statuses (tests/changes/status_columns_test.cpp holds the
// same table and checks that it writes exactly this text).
const columns = String.raw`{"__columns":"statuses","count":9,"kinds":"R..oA....M..??..UU1.UU7.CM.oTD..!!..","shared":[0,0,3,0,0,2,0,7,0],"lengths":[7,8,5,25,7,5,7,9,11],"paths":"new.txtx😀y.txtz.txttab\tq \"quoted\" \\ back.txtü b.txtc.txtdir/sub/deep.txtignored.log","originalLengths":[7,12],"originals":"old.txtdir/copy src"}`

const status = (path: string, indexChange: string, worktreeChange: string, originalPath: string | null = null, conflict: string | null = null) =>
  ({ path, originalPath, indexChange, worktreeChange, conflict })

// a rename, characters of four bytes shared with the next path, escapes, conflicts sharing a
// character of two bytes, a copy, a folder's path inside the one before, an ignored file
const statuses = [
  status('new.txt', 'renamed', 'unmodified', 'old.txt'),
  status('x\u{1F600}y.txt', 'added', 'unmodified'),
  status('x\u{1F600}z.txt', 'unmodified', 'modified'),
  status('tab\tq "quoted" \\ back.txt', 'untracked', 'untracked'),
  status('ü b.txt', 'unmerged', 'unmerged', null, 'bothModified'),
  status('ü c.txt', 'unmerged', 'unmerged', null, 'deletedByThem'),
  status('dir/sub', 'copied', 'modified', 'dir/copy src'),
  status('dir/sub/deep.txt', 'typeChanged', 'deleted'),
  status('ignored.log', 'ignored', 'ignored'),
]

type Snapshot = { root: string; statuses: typeof statuses }

function received(answer: unknown): Snapshot {
  const transfer = packAnswer(answer)
  return unpackAnswer(structuredClone(answer, { transfer })) as Snapshot
}

describe('a snapshot whose statuses come as columns', () => {
  it('reads as the same statuses as their JSON objects', () => {
    const fromColumns = received({ root: '/r', statuses: JSON.parse(columns) })
    const fromObjects = received({ root: '/r', statuses: structuredClone(statuses) })
    expect(fromColumns.statuses.map((s) => JSON.parse(JSON.stringify(s)))).toEqual(statuses)
    expect(JSON.parse(JSON.stringify(fromColumns.statuses))).toEqual(JSON.parse(JSON.stringify(fromObjects.statuses)))
    const paths: string[] = []
    eachStatus(fromColumns.statuses, (s) => void paths.push(s.path))
    expect(paths).toEqual(statuses.map((s) => s.path))
  })

  it('carries the number the backend holds its staged paths under, when there is one', () => {
    expect(heldNumberOf(received({ root: '/r', statuses: { ...JSON.parse(columns), held: 12 } }).statuses)).toBe(12)
    expect(heldNumberOf(received({ root: '/r', statuses: JSON.parse(columns) }).statuses)).toBeUndefined()
    expect(heldNumberOf(received({ root: '/r', statuses: structuredClone(statuses) }).statuses)).toBeUndefined()
  })

  it('comes with the conflicts and counts of its statuses, from columns as from objects', () => {
    // staged: all but the unmodified and the untracked index, conflicts and the ignored file included
    const expected = { conflicts: Int32Array.from([4, 5]), staged: 7, notStaged: 2, stagedFiles: 5 }
    expect(statusSummaryOf(received({ root: '/r', statuses: JSON.parse(columns) }).statuses)).toEqual(expected)
    expect(statusSummaryOf(received({ root: '/r', statuses: structuredClone(statuses) }).statuses)).toEqual(expected)
    expect(statusSummaryOf(statuses)).toBeUndefined()
  })

  it('reads an empty list', () => {
    const empty = { __columns: 'statuses', count: 0, kinds: '', shared: [], lengths: [], paths: '', originalLengths: [], originals: '' }
    expect([...received({ root: '/r', statuses: empty }).statuses]).toEqual([])
  })

  it.each([
    ['a letter it does not know', { kinds: 'X...' }],
    ['a conflict it does not know', { kinds: 'UU9.' }],
    ['columns of another length', { shared: [0, 0] }],
  ])('refuses %s', (_, change) => {
    const one = { __columns: 'statuses', count: 1, kinds: 'A...', shared: [0], lengths: [1], paths: 'a', originalLengths: [], originals: '', ...change }
    expect(() => packAnswer({ root: '/r', statuses: one })).toThrow()
  })
})
