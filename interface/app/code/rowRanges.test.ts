import { describe, expect, it } from 'vitest'
import { RowRanges } from './rowRanges'

describe('row ranges', () => {
  it.each([
    ['unsorted runs', [[5, 7], [0, 2]], [0, 1, 5, 6]],
    ['overlapping and touching runs merge', [[0, 3], [2, 5], [5, 6]], [0, 1, 2, 3, 4, 5]],
    ['empty runs are dropped', [[3, 3], [4, 2]], []],
  ] as const)('of: %s', (_n, runs, members) => {
    const set = RowRanges.of(runs)
    expect([...set]).toEqual(members)
    expect(set.size).toBe(members.length)
    for (let i = -1; i < 9; i++) expect(set.has(i)).toBe((members as readonly number[]).includes(i))
  })

  it('where walks the rows once into runs, a run at the end included', () => {
    const odd = [1, 2, 3, 7, 9]
    const set = RowRanges.where(10, (i) => odd.includes(i))
    expect([...set.runs]).toEqual([1, 4, 7, 8, 9, 10])
    expect(set.equals(RowRanges.of([[9, 10], [1, 4], [7, 8]]))).toBe(true)
    expect(set.equals(RowRanges.of([[1, 4]]))).toBe(false)
  })

  it.each([
    ['a shown row stays', 5, 5, 5],
    ['inside a run goes past either end', 9, 11, 7],
    ['a run at the start has nothing before it', 2, 4, -1],
    ['a run at the end goes past the rows', 13, 14, 11],
  ])('skip: %s', (_n, from, forward, back) => {
    const set = RowRanges.of([[0, 4], [8, 11], [12, 14]])
    expect(set.skip(from)).toBe(forward)
    expect(set.skipBack(from)).toBe(back)
  })
})
