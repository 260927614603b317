import { createApp } from 'vue'
import '../style.css'
import { installErrorHooks } from '../app/errors'
import '../app/stores/theme'
import '../app/stores/editorFont'
import MergePage from './MergePage.vue'
import { notifyError } from './later'

const app = createApp(MergePage)
installErrorHooks(app, notifyError, { windowHooks: false })
// In a browser the answer worker the first script made starts only once this thread has taken the
// browser's answer to its making: built in a task after the modules', the window lets it in first,
// and the worker is reading the view meanwhile. (The desktop window's first script asked for the
// view itself, and an extra task there only showed it later.)
const desktop = (window as { webkit?: { messageHandlers?: { velmor?: unknown } } }).webkit?.messageHandlers?.velmor
if (desktop) app.mount('#app')
else setTimeout(() => app.mount('#app'), 0)
