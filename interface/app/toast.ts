// Every action reports through one toast: plain ones live 3 s, errors and warnings 8 s and are
// split into a title and a detail. The `toast-life` bar shrinks over `--toast-life`.
import { toast } from 'vue-sonner'
import { splitMessage } from './messages'

const PLAIN_LIFE = 3000
const PROBLEM_LIFE = 8000

function lifeOptions(life: number) {
  return { duration: life, class: 'toast-life', style: { '--toast-life': `${life}ms` } as Record<string, string> }
}

export function notify(text: string): void {
  toast(text, lifeOptions(PLAIN_LIFE))
}

export function notifyError(value: unknown): void {
  const { title, detail } = splitMessage(value)
  toast.error(title, { ...lifeOptions(PROBLEM_LIFE), description: detail })
}

export function notifyWarning(value: unknown): void {
  const { title, detail } = splitMessage(value)
  toast.warning(title, { ...lifeOptions(PROBLEM_LIFE), description: detail })
}

/** The text a right click on a toast copies: title and detail, trimmed, joined by a blank line. */
function toastCopyText(title: string | null | undefined, detail: string | null | undefined): string {
  return [title, detail].map((t) => (t ?? '').trim()).filter((t) => t !== '').join('\n\n')
}

/** Copies a toast's text to the clipboard and confirms with "Copied"; a refusal is ignored. */
async function copyToast(element: Element): Promise<void> {
  const title = element.querySelector('[data-title]')?.textContent
  const detail = element.querySelector('[data-description]')?.textContent
  try {
    await navigator.clipboard.writeText(toastCopyText(title, detail))
  } catch {
    return
  }
  notify('Copied')
}

function editable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false
  return !!target.closest('input, textarea, [contenteditable=""], [contenteditable="true"]')
}

/**
 * Right click: on a toast it copies the toast; elsewhere the web view's own menu is suppressed
 * except in text inputs and editable content.
 */
export function handleContextMenu(event: MouseEvent): void {
  const toastElement = event.target instanceof Element ? event.target.closest('[data-sonner-toast]') : null
  if (toastElement) {
    event.preventDefault()
    void copyToast(toastElement)
    return
  }
  if (!editable(event.target)) event.preventDefault()
}
