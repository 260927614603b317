import { describe, expect, it } from 'vitest'
import { unpackAnswer } from './packedAnswer'
import { FEWEST_PACKED_RECORDS, packRecordColumns, packRecords, type RecordColumns } from './packedRecords'

// Branches as the listing answers them, every kind of field in use: absent counts and authors,
// a refusal with and without a value, names with astral characters and a lone surrogate.
const kinds = [
  { kind: 'unpushedCommits', value: 3 }, { kind: 'currentBranch' }, null, { kind: 'trunk' }, null,
]
const branch = (i: number) => ({
  name: ['main', `topic/${i}`, `ünï/${i}\u{1F600}`, `odd\uD83D${i}`, ''][i % 5],
  places: { local: i % 2 === 0, remote: i % 3 !== 0 },
  isCurrent: i === 0,
  lastCommit: 1_500_000_000 + i * 61,
  author: i % 7 === 0 ? null : `Author ${i % 37}`,
  ahead: i % 4 === 0 ? null : i % 9,
  behind: i % 4 === 0 ? null : i * 17,
  isMergedIntoTrunk: i % 6 === 0,
  isTrunk: i === 0,
  isRemoteDefault: i === 1,
  pullRequest: i % 11 === 0 ? 4000 + i : null,
  checkState: i % 11 === 0 ? ['passing', 'failing', 'pending', 'none'][i % 4] : null,
  finishedPullRequest: i % 13 === 0 ? 3000 + i : null,
  wasMerged: i % 26 === 0,
  keepBecause: kinds[i % kinds.length],
})
const tag = (i: number) => ({
  name: `v${Math.floor(i / 100)}.${i % 100}.0`,
  targetHash: i.toString(16).padStart(40, '0'),
  message: i % 3 === 0 ? `Release ${i} — «notes»` : '',
  isAnnotated: i % 3 === 0,
  date: `2026-01-0${1 + (i % 9)}T10:00:00+01:00`,
})

/** The list as the page reads it from the answer worker: parsed and packed there, moved, unpacked. */
function throughWorker(json: string): unknown[] | null {
  const packed = packRecords(JSON.parse(json))
  if (!packed) return null
  return unpackAnswer(structuredClone(packed.packed, { transfer: packed.transfer })) as unknown as unknown[]
}

describe('long lists of records packed into columns', () => {
  it.each([
    ['a branch listing', Array.from({ length: 1000 }, (_, i) => branch(i))],
    ['a tag list', Array.from({ length: FEWEST_PACKED_RECORDS }, (_, i) => tag(i))],
    // a field whose values are of several kinds crosses as JSON
    ['mixed fields', Array.from({ length: 300 }, (_, i) => ({ a: i % 2 ? 'x' : i, b: i % 3 ? [i, { c: null }] : null, d: { e: i % 2 ? {} : { f: 1 } } }))],
  ])('reads %s back exactly as the JSON parsed on the page', (_, list) => {
    const json = JSON.stringify(list)
    const back = throughWorker(json)
    expect(back).not.toBeNull()
    expect(back!.length).toBe(list.length)
    expect(Array.isArray(back)).toBe(true)
    // key order and every value, as the page's own parse gives them
    expect(JSON.stringify(back)).toBe(json)
    expect(back).toEqual(JSON.parse(json))
    // a record read twice is the same object: the page may keep it (a menu's row)
    expect(back![7]).toBe(back![7])
  })

  it.each([
    ['a short list', Array.from({ length: FEWEST_PACKED_RECORDS - 1 }, (_, i) => tag(i))],
    ['a list of names', Array.from({ length: 1000 }, (_, i) => `v${i}`)],
    ['records of different keys', Array.from({ length: 1000 }, (_, i) => (i === 500 ? { ...tag(i), extra: 1 } : tag(i)))],
    ['records with keys in another order', Array.from({ length: 1000 }, (_, i) => {
      const { name, ...rest } = tag(i)
      return i === 999 ? { ...rest, name } : tag(i)
    })],
    ['an empty list', []],
    ['an object', { rows: [] }],
  ])('leaves %s as it is', (_, value) => {
    expect(packRecords(value)).toBeNull()
  })
})

/** The list as the page reads it when the backend wrote it as columns: parsed and packed by the worker, moved, unpacked. */
function columnsThroughWorker(json: string): unknown[] {
  const packed = packRecordColumns(JSON.parse(json) as RecordColumns)
  return unpackAnswer(structuredClone(packed.packed, { transfer: packed.transfer })) as unknown as unknown[]
}

// Tags as the backend writes them, their JSON and their columns (src/commands/record_columns.hpp):
// escapes, control characters, a character beyond the first plane (two code units), and the
// replacement character that stands for bytes that were not UTF-8.
const tagsJson = '[{"name":"v1","targetHash":"abc","message":"","isAnnotated":false,"date":"d1"},' +
  '{"name":"quote\\"back\\\\slash","targetHash":"def","message":"tab\\tand\\u0001control \u{1F389} bad \\ufffd\\u0000","isAnnotated":true,"date":""}]'
const tagsColumns = '{"__columns":"records","count":2,"keys":["name","targetHash","message","isAnnotated","date"],"kinds":"tttbt",' +
  '"text":"v1abcd1quote\\"back\\\\slashdeftab\\tand\\u0001control \u{1F389} bad \\ufffd\\u0000","lengths":[2,3,0,2,16,3,25,0],"flags":"01"}'

describe('a list the backend wrote as columns', () => {
  it('reads back exactly as the JSON of the same records', () => {
    const back = columnsThroughWorker(tagsColumns)
    expect(JSON.stringify(back)).toBe(JSON.stringify(JSON.parse(tagsJson)))
    expect(back).toEqual(JSON.parse(tagsJson))
  })

  it('reads ten thousand records, each where the lengths put it', () => {
    const list = Array.from({ length: 10_000 }, (_, i) => tag(i))
    const texts = ['name', 'targetHash', 'message', 'date'] as const
    const columns: RecordColumns = {
      __columns: 'records', count: list.length, keys: Object.keys(list[0]), kinds: 'tttbt',
      text: list.map((t) => texts.map((k) => t[k]).join('')).join(''),
      lengths: list.flatMap((t) => texts.map((k) => t[k].length)),
      flags: list.map((t) => (t.isAnnotated ? '1' : '0')).join(''),
    }
    const back = columnsThroughWorker(JSON.stringify(columns))
    expect(back.length).toBe(list.length)
    expect(JSON.stringify(back)).toBe(JSON.stringify(list))
  })

  it.each([
    ['lengths past the text', { lengths: [2, 3, 0, 2, 16, 3, 25, 1] }],
    ['lengths short of the text', { lengths: [2, 3, 0, 2, 16, 3, 24, 0] }],
    ['a missing length', { lengths: [2, 3, 0, 2, 16, 3, 25] }],
    ['a missing flag', { flags: '0' }],
    ['a kind per key missing', { kinds: 'tttb' }],
    ['an unknown kind', { kinds: 'tttnt' }],
  ])('refuses columns with %s', (_, change) => {
    const columns = { ...JSON.parse(tagsColumns), ...change }
    expect(() => packRecordColumns(columns)).toThrow('disagree')
  })
})
