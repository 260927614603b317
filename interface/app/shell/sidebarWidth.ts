// The sidebar keeps its width in pixels, at least 150, as the window resizes: its group spans
// the window and keeps sizes in percent, which would squeeze the list in a narrow window and
// widen it for nothing in a wide one.
import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'
import { keepPanelSize, type ResizablePanel } from '../code/keepPanelSize'

export const SIDEBAR_MINIMUM = 150

/** The handler for the sidebar panel's resize events. */
export function keepSidebarWidth(panel: Ref<ResizablePanel | null>): (percent: number) => void {
  const width = ref(0)
  const measure = () => { width.value = window.innerWidth }
  onMounted(() => {
    measure()
    window.addEventListener('resize', measure)
  })
  onBeforeUnmount(() => window.removeEventListener('resize', measure))
  return keepPanelSize({ groupSize: width, panel, minimum: SIDEBAR_MINIMUM, reapply: true })
}
