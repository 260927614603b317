// A repeating task tied to a view's life: started when the view mounts, stopped when it
// unmounts, never run at once, and skipped while the page is hidden or the skip condition holds.
import { onMounted, onUnmounted } from 'vue'

export function startInterval(period: number, task: () => void, skip: () => boolean = () => false): () => void {
  const timer = setInterval(() => {
    if (typeof document !== 'undefined' && document.hidden) return
    if (skip()) return
    task()
  }, period)
  return () => clearInterval(timer)
}

export function useInterval(period: number, task: () => void, skip?: () => boolean): void {
  let stop: (() => void) | null = null
  onMounted(() => {
    stop = startInterval(period, task, skip)
  })
  onUnmounted(() => stop?.())
}
