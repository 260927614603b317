import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick, shallowRef, type ShallowRef } from 'vue'
import type { AlignedLine, MergeView } from '../app/records'
import type { ColumnTokens } from '../app/code/useTokens'

// each pane's colours (ours, result, theirs, in the order the pane asks), handed in by the test
// as the tokenizer hands them in
const columns: ShallowRef<ColumnTokens | null>[] = []
vi.mock('../app/code/useTokens', () => ({
  useColumnTokens: () => {
    const tokens = shallowRef<ColumnTokens | null>(null)
    columns.push(tokens)
    return tokens
  },
}))
const { default: MergePane } = await import('./MergePane.vue')

const ROWS = 6000
// a long file whose last line is in conflict
function longView(): MergeView {
  const line = (text: string, chunkIndex: number, n: number): AlignedLine => ({ text, lineNumber: n, chunkIndex, isFiller: false })
  const same = Array.from({ length: ROWS - 1 }, (_, i) => line(`line ${i}`, 0, i + 1))
  const range = (start: number, end: number) => ({ start, end })
  return {
    path: 'long.ts',
    shape: 'text',
    chunks: [
      { kind: 'unchanged', baseRange: range(0, ROWS - 1), oursRange: range(0, ROWS - 1), theirsRange: range(0, ROWS - 1) },
      { kind: 'conflict', baseRange: range(ROWS - 1, ROWS), oursRange: range(ROWS - 1, ROWS), theirsRange: range(ROWS - 1, ROWS) },
    ],
    layout: {
      ours: [...same, line('ours', 1, ROWS)],
      result: [...same, line('', 1, ROWS)],
      theirs: [...same, line('theirs', 1, ROWS)],
      chunkStarts: [0, ROWS - 1],
      chunkHeights: [ROWS - 1, 1],
    },
  }
}

const colours = (className: string): ColumnTokens => ({
  line: (i) => [{ text: i === ROWS - 1 ? 'ours' : `line ${i}`, className }],
  stretch: () => null,
})

describe('MergePane', () => {
  afterEach(() => {
    vi.useRealTimers()
    vi.restoreAllMocks()
    columns.length = 0
  })

  it("shows colours in the rows of the pane they came for, and never in another pane's", async () => {
    vi.useFakeTimers()
    const pane = mount(MergePane, { props: { view: longView(), resolutions: {} }, attachTo: document.body })
    await nextTick()
    // colours reach the rows out of view (all of them here: the page has no size) after a frame
    const drawn = async () => {
      await nextTick()
      vi.advanceTimersByTime(100)
      await nextTick()
    }
    const colour = (name: string) => pane.findAll(`[data-pane="${name}"] .code-line`).map((row) =>
      row.find('[class*="tok-"]').exists() ? row.find('[class*="tok-"]').classes()[0] : null)
    expect(colour('ours').length).toBeGreaterThan(0)
    columns[0].value = colours('tok-keyword')
    await drawn()
    expect(new Set(colour('ours'))).toEqual(new Set(['tok-keyword']))
    expect(new Set([...colour('result'), ...colour('theirs')])).toEqual(new Set([null]))
    columns[2].value = colours('tok-string')
    await drawn()
    expect(new Set(colour('theirs'))).toEqual(new Set(['tok-string']))
    expect(new Set(colour('ours'))).toEqual(new Set(['tok-keyword']))
    pane.unmount()
  })

  it('colours the rows in view first and the rows around them once that frame is drawn, and never shows old colours', async () => {
    vi.useFakeTimers()
    // the scroller shows ten rows (18 px each)
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(180)
    const pane = mount(MergePane, { props: { view: longView(), resolutions: {} }, attachTo: document.body })
    // the view and the margin below it filled, frame by frame
    for (let frame = 0; frame < 60; frame++) {
      vi.advanceTimersByTime(20)
      await nextTick()
    }
    const ours = columns[0]
    // each row of the ours pane: its index and the colour class it shows, if any
    const shown = () => pane.findAll('[data-pane="ours"] .code-line').map((row) =>
      [Number(row.attributes('data-row')), row.find('[class*="tok-"]').exists() ? row.find('[class*="tok-"]').classes()[0] : null] as const)
    expect(shown().length).toBeGreaterThan(20)
    expect(shown().every(([, colour]) => colour === null)).toBe(true)

    ours.value = colours('tok-keyword')
    await nextTick()
    for (const [row, colour] of shown()) expect([row, colour]).toEqual([row, row < 10 ? 'tok-keyword' : null])

    vi.advanceTimersByTime(100)
    await nextTick()
    expect(shown().every(([, colour]) => colour === 'tok-keyword')).toBe(true)

    // colours of other lines take every row at once: a row in the margin never shows the old ones
    ours.value = colours('tok-string')
    await nextTick()
    expect(shown().every(([, colour]) => colour === 'tok-string')).toBe(true)
    ours.value = null
    await nextTick()
    expect(shown().every(([, colour]) => colour === null)).toBe(true)
    pane.unmount()
  })
})
