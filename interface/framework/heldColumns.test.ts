import { describe, expect, it, vi } from 'vitest'
import { askSince, keptPacked } from './heldColumns'
import { PackedText } from './packedText'

describe('the file diffs the answer worker keeps', () => {
  it('numbers each side so a side a splice leaves as it was keeps its number', () => {
    const hold = JSON.stringify(['/repo', 'f.txt', true])
    const request = JSON.stringify({ cmd: 'file_diff', args: {} })
    const whole = keptPacked(hold, null, { kinds: 'uc', left: 'a\nb', right: 'a\nB', marks: [0, 0], token: 't1' }).packed
    expect(whole.columns.left.content).not.toBe(whole.columns.right.content)

    // the changed row's new line edited again: only the right side changes
    const { since } = askSince(hold, request)
    const right = keptPacked(hold, since, { kinds: 'c', left: 'b', right: 'C', marks: [0, 0], token: 't2', splice: [1, 1, 1] }).packed
    expect(right.columns.left.content).toBe(whole.columns.left.content)
    expect(right.columns.right.content).not.toBe(whole.columns.right.content)

    // the row unstaged: its old line comes back on the right, the left stays
    const again = askSince(hold, request).since
    const back = keptPacked(hold, again, { kinds: 'u', left: 'b', right: 'b', marks: [], token: 't3', splice: [1, 1, 1] }).packed
    expect(back.columns.left.content).toBe(whole.columns.left.content)
    expect(back.columns.right.content).not.toBe(right.columns.right.content)
  })

  it('splices the same rows whether the next answer comes before or after its memory is made', () => {
    const request = JSON.stringify({ cmd: 'file_diff', args: {} })
    const first = { kinds: 'uuc', left: 'a\nb\nc', right: 'a\nb\nC', marks: [0, 0], token: 't1' }
    const edit = { kinds: 'c', left: 'b', right: 'B', marks: [0, 0], token: 't2', splice: [1, 1, 1] }
    const text = (rows: { text: Uint16Array | PackedText; kinds: ArrayLike<number> }) => {
      const units = rows.text instanceof PackedText ? rows.text.codes : rows.text
      return [String.fromCharCode(...Array.from(units)), Array.from(rows.kinds)]
    }
    vi.useFakeTimers()
    try {
      const splicedAfter = (made: boolean) => {
        const hold = JSON.stringify(['/repo', `f${made}.txt`, false])
        keptPacked(hold, null, first)
        if (made) vi.runAllTimers()
        return text(keptPacked(hold, askSince(hold, request).since, edit).packed)
      }
      expect(splicedAfter(true)).toEqual(splicedAfter(false))
      expect(splicedAfter(true)[0]).toContain('B')
    } finally {
      vi.useRealTimers()
    }
  })
})
