// Gives one resizable panel a minimum in pixels although its group keeps sizes in percent.
import { nextTick, watch, type Ref } from 'vue'

export interface ResizablePanel {
  resize(percent: number): void
  getSize?(): number
  isCollapsed?: boolean | { value: boolean }
}

const frame = () => new Promise<void>((resolve) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 16))

function collapsed(panel: ResizablePanel): boolean {
  const c = panel.isCollapsed
  return typeof c === 'object' && c !== null ? c.value : !!c
}

/**
 * `groupSize` is the observed width or height of the group; the answer is the handler for the
 * panel's resize events (size in percent).
 */
export function keepPanelSize(options: {
  groupSize: Ref<number>
  panel: Ref<ResizablePanel | null | undefined>
  minimum: number
  reapply?: boolean
}): (percent: number) => void {
  let pixels: number | null = null
  let correcting = false

  async function correct(): Promise<void> {
    const panel = options.panel.value
    if (!panel || pixels === null) return
    correcting = true
    try {
      const apply = () => {
        // a screen closed while the frame was awaited took the panel out of its group, where
        // sizing it throws; the panel that replaced it, if any, corrects itself
        if (options.panel.value !== panel) return
        const group = options.groupSize.value
        if (group <= 0) return
        const target = Math.min(Math.max(pixels!, options.minimum), group)
        panel.resize((target / group) * 100)
      }
      apply()
      await nextTick()
      await frame()
      apply()
    } finally {
      correcting = false
    }
  }

  // After the render: a panel mounted in the same tick as the size changed is in its group's
  // layout only once the group's own watchers have run, and asking its size before throws.
  watch(options.groupSize, (size) => {
    if (size === 0) return
    const panel = options.panel.value
    if (!panel || collapsed(panel)) return
    if (pixels === null) {
      pixels = ((panel.getSize?.() ?? 0) / 100) * size
      if (pixels === 0) {
        pixels = null
        return
      }
    }
    // The first measure counts too: a panel laid out in percent below its minimum (a default
    // share of a narrow window) is raised at once, not after the first resize by hand.
    if (options.reapply) void correct()
  }, { flush: 'post' })

  return (percent: number) => {
    const group = options.groupSize.value
    if (correcting || group <= 0 || !(percent > 0)) return
    pixels = (percent / 100) * group
    if (pixels < options.minimum - 0.5) void correct()
  }
}
