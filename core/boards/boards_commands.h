// Bridge bindings of the boards store (group "boards"); records keep their snake_case fields:
//   plugin:boards|state              {}                               -> {list, loading, error, columns, currentBoardId}
//   plugin:boards|fetchBoards        {}                               -> null
//   plugin:boards|createBoard        {board}                          -> the board
//   plugin:boards|updateBoard        {id, changes}                    -> the board
//   plugin:boards|deleteBoard        {id}                             -> null
//   plugin:boards|setCurrentBoard    {id: uuid|null}                  -> null
//   plugin:boards|getBoard           {id}                             -> board|null
//   plugin:boards|getDefaultBoard    {}                               -> board|null
//   plugin:boards|fetchColumns       {boardId}                        -> null
//   plugin:boards|createColumn       {column}                         -> the column
//   plugin:boards|updateColumn       {id, changes}                    -> the column
//   plugin:boards|deleteColumn       {id}                             -> null
//   plugin:boards|getColumnsForBoard {boardId}                        -> [column]
//   plugin:boards|createFromTemplate {templateId, title?}             -> the board
//   plugin:boards|getBoardMetrics    {boardId}                        -> metrics
//   plugin:boards|moveTask           {taskId, columnId, orderedIds?}  -> null
//   plugin:boards|syncBoards / syncColumns {}                         -> null
//   plugin:boards|templates          {}                               -> [{id, title, description, columns}]
//   plugin:boards|exportBoard        {boardId, format, utcOffsetMinutes?} -> {fileName, mimeType, data (base64)}
// Event: "store:boards" (store/store_events.h; columns and currentBoardId ride on "status").
#pragma once

#include <functional>

#include "boards/boards_store.h"
#include "bridge/command_registry.h"

namespace brindle::boards {

void register_boards_commands(bridge::CommandRegistry& registry, std::function<BoardsStore&()> store);

}  // namespace brindle::boards
