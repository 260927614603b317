// Keys typed before a click land in the field that had the focus when they were typed. While
// the page is busy, the desktop window holds typed keys back and hands them over one at a time,
// but sends a click at once: "Second commit" typed into Summary, then a click into Description,
// arrived as "S" in Summary and "econd commit" in Description. Every event carries the time it
// was made, so a key made before the last press of the pointer, arriving after it, is put where
// the focus was at the press.

interface Press {
  at: number
  /** The field that had the focus when the pointer was pressed. */
  field: HTMLInputElement | HTMLTextAreaElement | null
}

function textField(element: Element | null): HTMLInputElement | HTMLTextAreaElement | null {
  if (element instanceof HTMLTextAreaElement) return element
  if (element instanceof HTMLInputElement && ['text', 'search', 'email', 'url', 'tel', 'password', ''].includes(element.type)) return element
  return null
}

/** Puts one typed key into `field` as typing there would: a character, a deletion, or Enter's own handling. */
function typeInto(field: HTMLInputElement | HTMLTextAreaElement, event: KeyboardEvent): void {
  if (event.key === 'Enter' && field instanceof HTMLInputElement) {
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: event.code, shiftKey: event.shiftKey, bubbles: true, cancelable: true }))
    return
  }
  const start = field.selectionStart ?? field.value.length
  const end = field.selectionEnd ?? start
  if (event.key === 'Backspace') {
    if (start === end && start === 0) return
    field.setRangeText('', start === end ? start - 1 : start, end, 'end')
  } else {
    field.setRangeText(event.key === 'Enter' ? '\n' : event.key, start, end, 'end')
  }
  field.dispatchEvent(new Event('input', { bubbles: true }))
}

// A key is typed text here: one character (or Enter, Backspace) without a command modifier.
const typed = (event: KeyboardEvent) =>
  !event.ctrlKey && !event.metaKey && !event.altKey && !event.isComposing &&
  (event.key.length === 1 || event.key === 'Enter' || event.key === 'Backspace')

/** Watches the document's pointer presses and keys; once per page. */
export function keepTypedKeysInPlace(target: Document = document): void {
  let press: Press | null = null
  target.addEventListener('pointerdown', (event) => {
    press = { at: event.timeStamp, field: textField(target.activeElement) }
  }, { capture: true })
  target.addEventListener('keydown', (event) => {
    if (!press || event.timeStamp >= press.at || !typed(event)) return
    const field = press.field
    // the field the key was typed into is gone, or is where the key arrives anyway
    if (!field || !field.isConnected || field === target.activeElement || field.disabled || field.readOnly) return
    event.preventDefault()
    event.stopImmediatePropagation()
    typeInto(field, event)
  }, { capture: true })
}
