import { describe, expect, it } from 'vitest'
import { blameColumnOf, packBlame, unpackBlame } from './packedBlame'

const line = (lineNumber: number, text: string, commit: string, extra: Partial<Record<string, unknown>> = {}) => ({
  lineNumber, text, commitHash: commit.repeat(40), shortHash: commit.repeat(8), authorName: `Author ${commit}`,
  timestamp: 1700000000 + lineNumber, summary: `Change ${commit}`, isUncommitted: commit === '0', ...extra,
})

describe('a packed blame', () => {
  const cases: [string, ReturnType<typeof line>[]][] = [
    ['runs of commits, a line shared again later', [line(1, 'a', 'a'), line(2, 'b', 'a'), line(3, 'c', 'b'), line(4, 'd', 'a')]],
    ['empty lines, a tab, a carriage return and a lone surrogate', [line(1, '', 'a'), line(2, '\tx\r', 'b'), line(3, '\ud800', 'b'), line(4, '', 'c')]],
    ['uncommitted lines', [line(1, 'new', '0'), line(2, 'old', 'c')]],
    ['one commit with details that differ between its lines', [line(1, 'x', 'a'), line(2, 'y', 'a', { summary: 'other' })]],
  ]
  it.each(cases)('reads back every field of every line: %s', (_, lines) => {
    const packed = packBlame(structuredClone(lines))!
    const received = unpackBlame(structuredClone(packed.packed)) as unknown as { toJSON(): unknown }[]
    expect(received.map((l) => l.toJSON())).toEqual(lines)
    expect(JSON.parse(JSON.stringify(received))).toEqual(lines)
    const column = blameColumnOf(received)!
    expect(column.text.slice(0, column.text.length)).toBe(lines.map((l) => l.text).join('\n'))
    expect([...column.positions]).toEqual(lines.map((_, i) => i))
  })

  it('leaves every other answer alone', () => {
    for (const answer of [[], null, 'text', [{ path: 'a' }], { rows: [] }]) {
      expect(packBlame(answer)).toBeNull()
      expect(unpackBlame(answer)).toBe(answer)
    }
    expect(blameColumnOf([line(1, 'a', 'a')])).toBeNull()
  })
})
