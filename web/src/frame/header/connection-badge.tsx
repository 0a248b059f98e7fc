// "Online" or "Offline", as the web view reports its network (the root frame tells the core).
import { useEffect, useState } from "react";

export function useOnline(): boolean {
  const [online, setOnline] = useState(() => navigator.onLine);
  useEffect(() => {
    const on = () => setOnline(true);
    const off = () => setOnline(false);
    window.addEventListener("online", on);
    window.addEventListener("offline", off);
    return () => {
      window.removeEventListener("online", on);
      window.removeEventListener("offline", off);
    };
  }, []);
  return online;
}

export function ConnectionBadge() {
  const online = useOnline();
  return (
    <span
      data-testid="connection-badge"
      className={`inline-flex items-center gap-1.5 border px-2 py-0.5 text-xs font-medium ${
        online ? "border-green-600/40 text-green-700 dark:text-green-400" : "animate-pulse border-amber-500/50 text-amber-600 dark:text-amber-400"
      }`}
    >
      <span className={`h-1.5 w-1.5 rounded-full ${online ? "bg-green-600" : "bg-amber-500"}`} aria-hidden="true" />
      {online ? "Online" : "Offline"}
    </span>
  );
}
