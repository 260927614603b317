import { createApp } from 'vue'
import '../style.css'
import { migrateStoredTab } from '../app/stores/storage'
import { installErrorHooks } from '../app/errors'
import '../app/stores/theme'
import '../app/stores/editorFont'
import App from './App.vue'

migrateStoredTab()
const app = createApp(App)
installErrorHooks(app, { windowHooks: true })
app.mount('#app')
