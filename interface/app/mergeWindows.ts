// Merge windows: one per conflicted path, found again by its label.
import { FrameworkEvent } from '../framework/event'
import { WebviewWindow } from '../framework/webviewWindow'
import { notifyError } from './toast'

/** FNV-1a (32 bits) of the UTF-8 bytes of `text`, as 8 hex digits. */
function fnv1a32(text: string): string {
  let hash = 0x811c9dc5
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte
    hash = Math.imul(hash, 0x01000193) >>> 0
  }
  return hash.toString(16).padStart(8, '0')
}

/**
 * "src/a b.ts" -> "merge-src-a-b-ts-<hash>". A label may hold only a few characters, so every
 * other one becomes "-"; the hash of the whole path keeps "a b.ts" and "a-b.ts" apart, which
 * would otherwise share a label and the second file's window would never open.
 */
export function mergeWindowLabel(path: string): string {
  return `merge-${path.replace(/[^A-Za-z0-9]/gu, '-')}-${fnv1a32(path)}`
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
