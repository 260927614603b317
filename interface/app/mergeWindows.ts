// Merge windows: one per conflicted path, found again by its label.
import { FrameworkEvent } from '../framework/event'
import { WebviewWindow } from '../framework/webviewWindow'
import { notifyError } from './toast'

/** "src/a b.ts" -> "merge-src-a-b-ts". */
export function mergeWindowLabel(path: string): string {
  return `merge-${path.replace(/[^A-Za-z0-9]/gu, '-')}`
}

export function mergePageAddress(root: string, path: string): string {
  return `merge.html?root=${encodeURIComponent(root)}&path=${encodeURIComponent(path)}`
}

/**
 * Brings the merge window of `path` forward, or opens it. `onClosed` runs once when a window
 * this call opened goes away, whatever the reason.
 */
export async function openMergeWindow(root: string, path: string, onClosed: () => void): Promise<void> {
  const label = mergeWindowLabel(path)
  const existing = await WebviewWindow.getByLabel(label)
  if (existing) {
    await existing.show()
    await existing.unminimize()
    await existing.setFocus()
    return
  }
  const window = new WebviewWindow(label, {
    url: mergePageAddress(root, path),
    title: path,
    width: 1280,
    height: 820,
    minWidth: 900,
    minHeight: 500,
    titleBarStyle: 'overlay',
    hiddenTitle: true,
  })
  void window.once(FrameworkEvent.WINDOW_DESTROYED, () => onClosed())
  void window.once<unknown>(FrameworkEvent.WINDOW_ERROR, (event) => {
    notifyError(`The merge window would not open: ${typeof event.payload === 'string' ? event.payload : JSON.stringify(event.payload)}`)
  })
}
