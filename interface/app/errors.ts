// Last-resort hooks: failures nobody caught still reach the user as an error toast.
import type { App } from 'vue'
import { notifyError } from './toast'

export function installErrorHooks(app: App, options: { windowHooks: boolean }): void {
  app.config.errorHandler = (error, _instance, info) => {
    console.error(error)
    const message = error instanceof Error ? error.message : String(error)
    notifyError(`${info}: ${message}`)
  }
  if (!options.windowHooks) return
  window.addEventListener('error', (event) => {
    notifyError(event.error instanceof Error ? event.error.message : event.message)
  })
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason instanceof Error ? event.reason.message : String(event.reason)
    notifyError(`Unhandled: ${reason}`)
  })
}
