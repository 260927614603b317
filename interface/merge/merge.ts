import { createApp } from 'vue'
import '../style.css'
import { installErrorHooks } from '../app/errors'
import '../app/stores/theme'
import '../app/stores/editorFont'
import MergePage from './MergePage.vue'

const app = createApp(MergePage)
installErrorHooks(app, { windowHooks: false })
app.mount('#app')
