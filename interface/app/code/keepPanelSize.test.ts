import { describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick, onMounted, ref } from 'vue'
import { SplitterGroup, SplitterPanel } from 'reka-ui'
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

  // The window's sidebar: its group's size is known as the panel mounts, before the group has
  // laid the panel out, and the splitter throws when asked the size of a panel it has not laid out.
  it.each(['in the parent\'s mount', 'right after mounting'])('measures a real splitter panel whose group size arrives %s', async (when) => {
    const errors: string[] = []
    const width = ref(0)
    const panel = ref<ResizablePanel | null>(null)
    const Window = defineComponent({
      setup() {
        const onResize = keepPanelSize({ groupSize: width, panel, minimum: 160, reapply: true })
        onMounted(() => { if (when !== 'right after mounting') width.value = 1000 })
        return () => h(SplitterGroup, { direction: 'horizontal' }, () => [
          h(SplitterPanel, { ref: (p) => { panel.value = p as ResizablePanel | null }, defaultSize: 10, minSize: 5, collapsible: true, collapsedSize: 0, onResize }),
          h(SplitterPanel, {}),
        ])
      },
    })
    const app = createApp(Window)
    app.config.errorHandler = (error) => { errors.push(String(error)) }
    const host = document.body.appendChild(document.createElement('div'))
    app.mount(host)
    if (when === 'right after mounting') width.value = 1000
    await settle()
    await settle()
    expect(errors).toEqual([])
    // measured at 10 % of 1000 px, under the 160 px minimum: raised to it
    expect(panel.value?.getSize?.()).toBeCloseTo(16)
    app.unmount()
    host.remove()
  })

  // A correction waits for a frame; a screen closed meanwhile (the tour stepping on, a tab
  // switched away) takes its panel out of the group, and the splitter asserts when asked to size
  // a panel it no longer holds: a console error, and a rejection nobody handles.
  it('leaves a panel alone that left its group while its correction waited for a frame', async () => {
    const logged: unknown[][] = []
    const log = vi.spyOn(console, 'error').mockImplementation((...args) => { logged.push(args) })
    const shown = ref(true)
    const panel = ref<ResizablePanel | null>(null)
    let onResize: (percent: number) => void = () => {}
    const Screen = defineComponent({
      setup() {
        onResize = keepPanelSize({ groupSize: ref(1000), panel, minimum: 160 })
        return () => (shown.value ? h(SplitterGroup, { direction: 'horizontal' }, () => [
          h(SplitterPanel, { ref: (p) => { panel.value = p as ResizablePanel | null }, defaultSize: 30, minSize: 5 }),
          h(SplitterPanel, {}),
        ]) : null)
      },
    })
    const app = createApp(Screen)
    const host = document.body.appendChild(document.createElement('div'))
    try {
      app.mount(host)
      await settle()
      onResize(10)
      shown.value = false
      await settle()
      await settle()
      expect(logged).toEqual([])
    } finally {
      log.mockRestore()
      app.unmount()
      host.remove()
    }
  })
})
