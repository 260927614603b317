// Parts of the window that show nothing until they open (its dialogs) are built the first time
// they open rather than with the window, whose start would otherwise set them all up.
import { reactive, watch, type Ref } from 'vue'

/** For each named open state, whether its part is built: false until it first opens, then true for good. */
export function builtOnOpening<K extends string>(opens: Record<K, Readonly<Ref<boolean>>>): Record<K, boolean> {
  const built = reactive({}) as Record<K, boolean>
  for (const name of Object.keys(opens) as K[]) {
    built[name] = opens[name].value
    // synchronous, so the part is built in the same render that first shows it open
    const stop = watch(opens[name], (open) => {
      if (!open) return
      built[name] = true
      stop()
    }, { flush: 'sync' })
  }
  return built
}
