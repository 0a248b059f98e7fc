// Every page the application serves, by the address a person opens.
export const applicationPages = ["/dashboard", "/tasks", "/notes", "/calendar", "/kanban", "/pomodoro", "/analytics", "/templates", "/tags",
  "/profile", "/embeddings", "/quick-capture"];
export const publicPages = ["/", "/login", "/signup", "/terms", "/privacy", "/cookies", "/offline", "/404.html"];
export const allPages = [...applicationPages, ...publicPages];
