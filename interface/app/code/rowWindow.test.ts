import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { buildLayout, itemAt, rowWindow, scrollTopFor, topAnchor, visibleWindow } from './rowWindow'
import { RowRanges } from './rowRanges'

const base = { rowHeight: 18, seamHeight: 24 }
const describeItems = (items: { kind: string; index: number }[]) => items.map((i) => `${i.kind[0]}${i.index}`)

describe('layout and window arithmetic', () => {
  it('shows nothing for no rows', () => {
    const layout = buildLayout({ ...base, rowCount: 0 })
    expect(visibleWindow(layout, 0, 600)).toEqual({ from: 0, to: 0, paddingTop: 0, paddingBottom: 0 })
  })

  it.each([
    // scrollTop, viewport, from, to, paddingTop, paddingBottom
    [0, 600, 0, 78, 0, 178_596],
    [0, 0, 0, 95, 0, 180_000 - 95 * 18],
    [18_000, 600, 955, 1078, 955 * 18, 180_000 - 1078 * 18],
    [1e9, 600, 9955, 10_000, 9955 * 18, 0],
  ])('10 000 rows of 18 px at scrollTop %d, viewport %d', (top, viewport, from, to, pt, pb) => {
    const layout = buildLayout({ ...base, rowCount: 10_000 })
    expect(layout.total).toBe(180_000)
    expect(visibleWindow(layout, top, viewport)).toEqual({ from, to, paddingTop: pt, paddingBottom: pb })
  })

  it.each([
    [-5, 0], [0, 0], [17.9, 0], [18, 1], [179_999, 9999], [180_000, 9999],
  ])('item at %d is %d', (position, index) => {
    expect(itemAt(buildLayout({ ...base, rowCount: 10_000 }), position)).toBe(index)
  })

  it('puts seams before rows, skips hidden rows and numbers the trailing seam by the row count', () => {
    const hidden = new Set(Array.from({ length: 16 }, (_, i) => i + 5))
    const layout = buildLayout({ ...base, rowCount: 24, hiddenRows: hidden, seamsBefore: new Set([21]), trailingSeam: true })
    expect(describeItems(layout.items)).toEqual(['r0', 'r1', 'r2', 'r3', 'r4', 's21', 'r21', 'r22', 'r23', 's24'])
    expect(layout.total).toBe(8 * 18 + 2 * 24)
  })

  it('adds under items after their rows but not after hidden rows; a seam before a hidden row stays', () => {
    const layout = buildLayout({
      ...base, rowCount: 4, hiddenRows: new Set([2]), seamsBefore: new Set([2]),
      underHeights: new Map([[1, 120], [2, 50]]), rowHeights: new Map([[3, 54]]),
    })
    expect(describeItems(layout.items)).toEqual(['r0', 'r1', 'u1', 's2', 'r3'])
    expect(Array.from(layout.offsets)).toEqual([0, 18, 36, 156, 180, 234])
  })

  it('lays out hidden runs as it lays out the same rows hidden one by one', () => {
    let seed = 7
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31)
    for (let round = 0; round < 200; round++) {
      const rowCount = Math.floor(random() * 60)
      const runs: [number, number][] = []
      for (let k = Math.floor(random() * 6); k > 0; k--) {
        const start = Math.floor(random() * (rowCount + 1))
        runs.push([start, Math.min(rowCount, start + Math.floor(random() * 12))])
      }
      const hidden = RowRanges.of(runs)
      const one = new Set(runs.flatMap(([from, to]) => Array.from({ length: to - from }, (_, i) => from + i)))
      const pick = () => new Set(Array.from({ length: Math.floor(random() * 5) }, () => Math.floor(random() * rowCount)))
      const heights = (rows: Set<number>) => new Map([...rows].map((r) => [r, 20 + r] as [number, number]))
      const input = { ...base, rowCount, seamsBefore: pick(), trailingSeam: random() < 0.5, underHeights: heights(pick()), rowHeights: heights(pick()) }
      const runsLaid = buildLayout({ ...input, hiddenRows: hidden })
      const setLaid = buildLayout({ ...input, hiddenRows: one })
      expect(describeItems(runsLaid.items), `round ${round}`).toEqual(describeItems(setLaid.items))
      expect(Array.from(runsLaid.offsets), `round ${round}`).toEqual(Array.from(setLaid.offsets))
    }
  })
})

describe('keeping the place across another layout', () => {
  // the diff view of 100 rows with 0-39 folded behind a seam, and the file view of the same
  // file where rows 50-59 (removed lines) have no place
  const folded = buildLayout({ ...base, rowCount: 100, hiddenRows: new Set(Array.from({ length: 40 }, (_, i) => i)), seamsBefore: new Set([40]) })
  const whole = buildLayout({ ...base, rowCount: 100 })
  const file = buildLayout({ ...base, rowCount: 100, hiddenRows: new Set(Array.from({ length: 10 }, (_, i) => 50 + i)) })

  it.each([
    ['the top of the list has no anchor', whole, 0, null],
    ['a row and how far into it', whole, 70 * 18 + 5, { row: 70, within: 5 }],
    ['below a seam, the row after it', folded, 10, { row: 40, within: 0 }],
    ['past the seam', folded, 24 + 3 * 18, { row: 43, within: 0 }],
  ] as const)('anchor: %s', (_n, layout, top, anchor) => {
    expect(topAnchor(layout, top)).toEqual(anchor)
  })

  it.each([
    ['the same row in the whole file', folded, { row: 43, within: 0 }, whole, 43 * 18],
    ['the same row, part way into it', whole, { row: 70, within: 5 }, file, 60 * 18 + 5],
    ['a row the file view hides gives way to the next shown one', whole, { row: 52, within: 7 }, file, 50 * 18],
    ['a row past every shown one goes to the last', whole, { row: 99, within: 0 }, buildLayout({ ...base, rowCount: 10 }), 9 * 18],
    ['no anchor: the top', whole, null, file, 0],
  ] as const)('scrollTop: %s', (_n, _from, anchor, to, top) => {
    expect(scrollTopFor(to, anchor)).toBe(top)
  })
})

function harness(options: Record<string, unknown>) {
  let api!: ReturnType<typeof rowWindow>
  const Host = defineComponent({
    setup() {
      const root = ref<HTMLElement | null>(null)
      api = rowWindow({ root: () => root.value, rowCount: () => 1000, rowHeight: () => 18, ...options })
      return () => h('div', { ref: root, 'data-row-scroller': '' })
    },
  })
  const wrapper = mount(Host, { attachTo: document.body })
  return { wrapper, get api() { return api } }
}

// Resize observers whose reports the test makes itself: one report function per observer.
function stubResizeObserver(): (() => void)[] {
  const observers: (() => void)[] = []
  vi.stubGlobal('ResizeObserver', class {
    constructor(private readonly report: () => void) {}
    observe() { observers.push(this.report) }
    disconnect() {}
  })
  return observers
}

describe('rowWindow', () => {
  it('keeps the rows on screen in place when a row above grows', async () => {
    const estimates = ref(new Map<number, number>())
    const { wrapper, api } = harness({ estimatedRowHeights: () => estimates.value })
    const el = wrapper.element as HTMLElement
    el.scrollTop = 1800
    el.dispatchEvent(new Event('scroll'))
    api.noteScroll({ currentTarget: el } as unknown as Event)
    expect(api.scrollTop.value).toBe(1800)
    estimates.value = new Map([[3, 54]])
    await nextTick()
    expect(api.scrollTop.value).toBe(1836)
    wrapper.unmount()
  })

  it('keeps the row at the top when the rows shown change, and shows the rows there at once', async () => {
    const hidden = ref(new Set<number>())
    const { wrapper, api } = harness({ hiddenRows: () => hidden.value })
    const el = wrapper.element as HTMLElement
    api.noteScroll({ currentTarget: { scrollTop: 500 * 18, clientHeight: 600 } } as unknown as Event)
    hidden.value = new Set(Array.from({ length: 100 }, (_, i) => i))
    await nextTick()
    expect(api.scrollTop.value).toBe(400 * 18)
    expect(api.visible.value.some((i) => i.index === 500)).toBe(true)
    await nextTick()
    expect(el.scrollTop).toBe(400 * 18)
    wrapper.unmount()
  })

  it('keeps its layout and rows in view for a new answer of the same rows, and lays out anew when they change', async () => {
    const answer = ref({ rows: 1000 })
    const hidden = new Set([3])
    const { wrapper, api } = harness({ rowCount: () => answer.value.rows, hiddenRows: () => hidden })
    const layout = api.layout.value
    const visible = api.visible.value
    answer.value = { rows: 1000 }
    await nextTick()
    expect(api.layout.value, 'the same rows').toBe(layout)
    expect(api.visible.value).toBe(visible)
    answer.value = { rows: 1001 }
    await nextTick()
    expect(api.layout.value, 'one row more').not.toBe(layout)
    expect(api.layout.value.count).toBe(1000)
    wrapper.unmount()
  })

  // Reading a scroller's position lays out the rows just built, in the task that built them.
  it('shows a new answer at the top without asking its scroller where it stands', async () => {
    const rows = ref(0)
    const { wrapper, api } = harness({ rowCount: () => rows.value })
    const el = wrapper.element as HTMLElement
    let reads = 0
    Object.defineProperty(el, 'scrollTop', { configurable: true, get: () => (reads++, 0), set: () => {} })
    rows.value = 1000
    await nextTick()
    await nextTick()
    expect(api.visible.value[0].index).toBe(0)
    expect(reads).toBe(0)
    wrapper.unmount()
  })

  it('keeps the viewport\'s height when its scroller leaves the page, for the scroller that follows', async () => {
    const observers = stubResizeObserver()
    try {
      const { wrapper, api } = harness({})
      const el = wrapper.element as HTMLElement
      let height = 360
      Object.defineProperty(el, 'clientHeight', { get: () => height })
      await nextTick()
      await nextTick()
      observers[0]()
      const shown = api.visible.value
      // the pane shows something else (a binary file): the scroller goes, and reports no height
      el.remove()
      height = 0
      observers[0]()
      expect(api.visible.value).toBe(shown)
      wrapper.unmount()
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('resets to the top when resetOn changes', async () => {
    const key = ref('a.ts')
    const { wrapper, api } = harness({ resetOn: () => key.value })
    const el = wrapper.element as HTMLElement
    el.scrollTop = 900
    api.noteScroll({ currentTarget: el } as unknown as Event)
    expect(api.visible.value[0].index).toBeGreaterThan(0)
    key.value = 'b.ts'
    await nextTick()
    expect(api.scrollTop.value).toBe(0)
    expect(api.visible.value[0].index).toBe(0)
    wrapper.unmount()
  })

  it('gives listed rows an under item with the default height and drops it when unlisted', async () => {
    const under = ref<number[]>([4])
    const { wrapper, api } = harness({ underRows: () => under.value })
    expect(api.layout.value.items.filter((i) => i.kind === 'under')).toEqual([{ kind: 'under', index: 4, height: 120 }])
    under.value = []
    await nextTick()
    expect(api.layout.value.items.some((i) => i.kind === 'under')).toBe(false)
    wrapper.unmount()
  })

  it('builds a jump to tall rows for the view alone and grows the margin in the frames after', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    try {
      // two-line cards of 66 px in a 396 px view: six in view, and the one the window ends in
      const { wrapper, api } = harness({ rowHeight: () => 66 })
      const el = wrapper.element as HTMLElement
      Object.defineProperty(el, 'clientHeight', { get: () => 396 })
      const rows = () => api.visible.value.filter((i) => i.kind === 'row').map((i) => i.index)
      const settle = async () => {
        for (let frame = 0; frame < 40 && frames.length; frame++) frames.splice(0).forEach((f) => f(0))
        await nextTick()
      }
      await settle()
      el.scrollTop = 500 * 66
      api.noteScroll({ currentTarget: el } as unknown as Event)
      await nextTick()
      expect(rows(), 'the jump').toEqual(Array.from({ length: 7 }, (_, i) => 500 + i))
      await settle()
      // then 800 px each side, a few cards a frame
      expect(rows()[0]).toBeLessThan(490)
      expect(rows().at(-1)).toBeGreaterThan(515)
      // a step of one card keeps the margin
      const before = rows().length
      el.scrollTop = 501 * 66
      api.noteScroll({ currentTarget: el } as unknown as Event)
      await nextTick()
      expect(rows().length).toBeGreaterThanOrEqual(before - 1)
      wrapper.unmount()
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('builds a jump past the margin for the view alone, also in the frame the scroll ran in, and grows the margin after', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    try {
      // a diff's rows of 18 px in a 576 px view: 33 rows reach into it
      const { wrapper, api } = harness({ rowCount: () => 100_000, rowHeight: () => 18, rowsWithPane: true })
      const el = wrapper.element as HTMLElement
      Object.defineProperty(el, 'clientHeight', { get: () => 576 })
      const rows = () => api.visible.value.map((i) => i.index)
      const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i)
      const frame = async () => {
        frames.splice(0).forEach((f) => f(0))
        await nextTick()
      }
      const jump = async (row: number) => {
        el.scrollTop = row * 18
        api.noteScroll({ currentTarget: el } as unknown as Event)
        await nextTick()
      }
      for (let n = 0; n < 60 && frames.length; n++) await frame()

      await jump(5000)
      expect(rows(), 'a jump from a full margin').toEqual(range(5000, 33))
      await frame()
      expect(rows(), 'the frame the scroll event ran in').toEqual(range(5000, 33))
      await frame()
      expect(rows()[0], 'a frame of the margin').toBeLessThan(5000)

      // a jump while the margin is one step wide: few enough rows to build it with the view,
      // and the next step of the margin waits in the same frame
      await jump(20_000)
      expect(rows(), 'a jump from a narrow margin').toEqual(range(20_000, 33))
      await frame()
      expect(rows(), 'its frame').toEqual(range(20_000, 33))
      for (let n = 0; n < 60 && frames.length; n++) await frame()
      expect(rows()[0], 'then the margin').toBeLessThan(20_000 - 40)
      expect(rows().at(-1)).toBeGreaterThan(20_033 + 40)

      // a step within the margin keeps it
      await jump(20_010)
      expect(rows()[0]).toBeLessThan(20_010 - 40)
      wrapper.unmount()
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('fills the view of a jump from its top over frames, grows the margin as much a frame, and fills it at once when asked', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    try {
      // rows of 33 px in a 650 px view, at most 360 px of them a frame: two halves of 325 px
      const { wrapper, api } = harness({ rowCount: () => 4000, rowHeight: () => 33, heightPerFrame: 360 })
      const el = wrapper.element as HTMLElement
      Object.defineProperty(el, 'clientHeight', { get: () => 650 })
      const rows = () => api.visible.value.map((i) => i.index)
      const frame = async () => {
        frames.splice(0).forEach((f) => f(0))
        await nextTick()
      }
      const settle = async () => {
        for (let n = 0; n < 60 && frames.length; n++) await frame()
      }
      const jump = async (row: number) => {
        el.scrollTop = row * 33
        api.noteScroll({ currentTarget: el } as unknown as Event)
        await nextTick()
      }
      const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i)
      await settle()

      await jump(3000)
      expect(rows(), 'the frame of the jump: the top half').toEqual(range(3000, 10))
      await frame()
      expect(rows(), 'the frame the scroll event ran in adds nothing').toEqual(range(3000, 10))
      await frame()
      expect(rows(), 'the next frame: the rest of the view').toEqual(range(3000, 20))
      await frame()
      expect(rows().length, 'a frame of the margin: 180 px each side').toBeLessThanOrEqual(20 + 2 * 6)
      await settle()
      expect(rows()[0], 'then the margin').toBeLessThan(3000 - 20)
      expect(rows().at(-1)).toBeGreaterThan(3020 + 20)

      // a step within the margin keeps the rows in view and builds no half view
      await jump(3012)
      expect(rows()).toEqual(expect.arrayContaining(range(3012, 20)))

      // a small step while the view fills goes on filling from where the list is
      await jump(2000)
      await jump(2001)
      expect(rows()).toEqual(range(2001, 10))
      await frame()
      await frame()
      expect(rows()).toEqual(expect.arrayContaining(range(2001, 20)))

      // a row scrolled to for a caller is in the page with the whole view
      await jump(3600)
      api.fillView()
      expect(rows()).toEqual(range(3600, 20))
      wrapper.unmount()
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it.each([
    ['a long list waits for the frame after its pane', {}, false],
    ['a long list of fixed rows builds them with its pane', { rowsWithPane: true }, true],
  ] as const)('%s', async (_name, options, atOnce) => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    try {
      const { wrapper, api } = harness({ rowCount: () => 10_000, rowHeight: () => 33, ...options })
      const rows = () => api.visible.value.map((i) => i.index)
      await nextTick()
      expect(rows().slice(0, 3)).toEqual(atOnce ? [0, 1, 2] : [])
      frames.splice(0).forEach((f) => f(0))
      await new Promise((resolve) => setTimeout(resolve, 0))
      await nextTick()
      expect(rows().slice(0, 3)).toEqual([0, 1, 2])
      wrapper.unmount()
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('grows the margin around a jump\'s rows only once the list has rested from scrolling', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
    try {
      const { wrapper, api } = harness({ restBeforeMargin: 150 })
      const el = wrapper.element as HTMLElement
      const shown = () => api.visible.value.filter((i) => i.kind === 'row').map((i) => i.index)
      // jumps a page at a time, a few frames apart: only the rows in view (900 px of 18 px rows)
      for (const row of [300, 400, 500]) {
        el.scrollTop = row * 18
        api.noteScroll({ currentTarget: el } as unknown as Event)
        vi.advanceTimersByTime(100)
        expect(Math.min(...shown()), `above the jump to ${row}`).toBe(row)
        expect(shown().length, `rows after the jump to ${row}`).toBeLessThanOrEqual(51)
      }
      // at rest, the margin comes in above and below
      vi.advanceTimersByTime(500)
      expect(Math.min(...shown())).toBeLessThan(500 - 20)
      expect(Math.max(...shown())).toBeGreaterThan(550 + 20)
      wrapper.unmount()
    } finally {
      vi.useRealTimers()
    }
  })

  it('after a jump shows the rows there, its height taken from the resize observer and a seam measured once after a frame, neither read again while scrolling', async () => {
    const observers = stubResizeObserver()
    try {
      const { wrapper, api } = harness({})
      const el = wrapper.element as HTMLElement
      let height = 360
      let reads = 0
      Object.defineProperty(el, 'clientHeight', { get: () => (reads++, height) })
      // a seam is measured once, not after every move, and not in the task that built the rows
      // (where reading it lays them out)
      let seamReads = 0
      const seam = el.appendChild(document.createElement('div'))
      seam.setAttribute('data-seam', '')
      seam.getBoundingClientRect = () => (reads++, seamReads++, { height: 24 } as DOMRect)
      await nextTick()
      await nextTick()
      expect(observers).toHaveLength(1)
      observers[0]()
      expect(seamReads).toBe(0)
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
      expect(seamReads).toBe(1)
      const shown = () => api.visible.value.filter((i) => i.kind === 'row').map((i) => i.index)
      for (const row of [900, 100, 500]) {
        el.scrollTop = row * 18
        api.noteScroll({ currentTarget: el } as unknown as Event)
        reads = 0
        await nextTick()
        await nextTick()
        expect(reads, `reads after the jump to ${row}`).toBe(0)
        // the 20 rows of the 360 px viewport, from the row at the top
        expect(shown()).toEqual(expect.arrayContaining(Array.from({ length: 20 }, (_, i) => row + i)))
      }
      // the viewport grows: the observer says so, and the rows below come in
      height = 720
      observers[0]()
      expect(shown()).toEqual(expect.arrayContaining(Array.from({ length: 40 }, (_, i) => 500 + i)))
      expect(seamReads).toBe(1)
      wrapper.unmount()
    } finally {
      vi.unstubAllGlobals()
    }
  })
})
