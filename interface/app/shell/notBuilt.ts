// Commands whose backend has not arrived in this build answer "… is not built yet"; the window
// carries on without them rather than raising the same error on every refresh.
import { notifyError } from '../toast'

export function isNotBuilt(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error)
  return text.endsWith(' is not built yet') || /needs the application state \w+, which has not been registered/.test(text)
}

/** notifyError, except for a command this build does not have. */
export function notifyUnlessNotBuilt(error: unknown): void {
  if (!isNotBuilt(error)) notifyError(error)
}
