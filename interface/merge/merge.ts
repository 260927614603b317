import { createApp } from 'vue'
import '../style.css'
import { installErrorHooks } from '../app/errors'
import '../app/stores/theme'
import '../app/stores/editorFont'
import MergePage from './MergePage.vue'
import { notifyError } from './later'

const app = createApp(MergePage)
installErrorHooks(app, notifyError, { windowHooks: false })
app.mount('#app')
