import { createApp } from 'vue'
import '../style.css'
import { installErrorHooks } from '../app/errors'
import '../app/stores/theme'
import '../app/stores/editorFont'
import MergePage from './MergePage.vue'

const app = createApp(MergePage)
installErrorHooks(app, { windowHooks: false })
// Built in a task of its own after the modules': the view the first script asked for comes back
// through this thread (and, in a browser, the answer worker starts only once this thread has
// taken its making), and between the two tasks it goes on to the worker, which reads it while
// the window is built, where at once it waited for both.
setTimeout(() => app.mount('#app'), 0)
