import { describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import { keepPanelSize, type ResizablePanel } from './keepPanelSize'

function panelAt(percent: number) {
  const calls: number[] = []
  const panel: ResizablePanel = { resize: (p) => calls.push(p), getSize: () => percent, isCollapsed: false }
  return { panel, calls }
}

// A correction applies at once and again after the next frame; this ends after that frame (the
// correction asked for its frame first), however long a loaded machine makes one.
const settle = async () => {
  await nextTick()
  await new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))
}

describe('keepPanelSize', () => {
  it('raises a panel dragged below its pixel minimum, and leaves a big enough one alone', async () => {
    const group = ref(1000)
    const { panel, calls } = panelAt(50)
    const onResize = keepPanelSize({ groupSize: group, panel: ref(panel), minimum: 160 })
    onResize(30)
    await settle()
    expect(calls).toEqual([])
    onResize(10)
    await settle()
    expect(calls).toEqual([16, 16])
  })

  it('ignores sizes before the group is measured and non-positive sizes', async () => {
    const group = ref(0)
    const { panel, calls } = panelAt(50)
    const onResize = keepPanelSize({ groupSize: group, panel: ref(panel), minimum: 160 })
    onResize(5)
    group.value = 1000
    onResize(0)
    await settle()
    expect(calls).toEqual([])
  })

  it('keeps the pixel size while the group grows, in the re-applying variant', async () => {
    const group = ref(1000)
    const { panel, calls } = panelAt(20)
    const onResize = keepPanelSize({ groupSize: group, panel: ref(panel), minimum: 100, reapply: true })
    onResize(20) // 200 px
    group.value = 2000
    await nextTick()
    await settle()
    expect(calls.at(-1)).toBe(10)
  })
})
