// What the merge window shows only now and then (its toasts, the close question, the hints) is
// loaded once its first rows are up: the toaster and the dialog and tooltip kit are most of the
// code the window would otherwise run before it could show the file.
import { shallowRef, type Component } from 'vue'

export interface LaterParts {
  readonly Toaster: Component
  readonly Dialog: Component
  readonly Hints: Component
}

/** The parts once loaded; the page shows them from then on. */
export const laterParts = shallowRef<LaterParts | null>(null)

let loading: Promise<LaterParts> | null = null

/** Loads the parts, once; the page calls it after its first rows, and a toast or the close question sooner. */
export function loadLater(): Promise<LaterParts> {
  loading ??= Promise.all([
    import('../app/components/AppToaster.vue'),
    import('../app/components/ConfirmDialog.vue'),
    import('../app/components/HintLayer.vue'),
  ]).then(([toaster, dialog, hints]) => {
    laterParts.value = { Toaster: toaster.default, Dialog: dialog.default, Hints: hints.default }
    return laterParts.value
  })
  return loading
}

// The toaster shows only toasts sent once it is mounted: earlier ones wait for it.
let toasterShown = () => {}
const toasterUp = new Promise<void>((resolve) => {
  toasterShown = resolve
})

/** The page's toaster is mounted. */
export function toasterMounted(): void {
  toasterShown()
}

function toasts(): Promise<typeof import('../app/toast')> {
  void loadLater()
  return toasterUp.then(() => import('../app/toast'))
}

export function notify(text: string): void {
  void toasts().then((t) => t.notify(text))
}

export function notifyError(value: unknown): void {
  void toasts().then((t) => t.notifyError(value))
}
