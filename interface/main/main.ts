import { createApp } from 'vue'
import '../style.css'
import { installErrorHooks } from '../app/errors'
import '../app/stores/theme'
import '../app/stores/editorFont'
import App from './App.vue'

const app = createApp(App)
installErrorHooks(app, { windowHooks: true })
app.mount('#app')
