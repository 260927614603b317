import { describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { buildLayout, itemAt, rowWindow, visibleWindow } from './rowWindow'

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
})
